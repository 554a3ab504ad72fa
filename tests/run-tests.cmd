@echo off
rem Runs Brimstad's tests on this Windows, from any folder, without installing anything and
rem without administrator rights:
rem   run-tests.cmd [--system-changes] [--restart-explorer]
rem Every test ends only processes it started and works on a scratch key that stands in for the
rem user's part of the registry. Some checks change this desktop for a few seconds and run only
rem when asked:
rem   --system-changes     switches a contrast theme on, then back to what it was; sets other
rem                        system colours, a narrower work area and other status-bar text
rem                        sizes for the window checks, and puts each back
rem   --restart-explorer   runs Brimstad.exe and presses Apply: the taskbar goes, and Windows
rem                        brings it back; EnableStartMenu is then put back as it was
rem Each suite writes results\<suite>.xml (JUnit, from GoogleTest) and results\<suite>.log
rem beside this file, or in %TEMP%\Brimstad-tests when this folder cannot be written (the first
rem line says so). The last line counts test cases; the exit code is 1 when any failed.
rem
rem Delayed expansion stays off: it would take every "!" out of a folder or a user name. Paths
rem that may hold any character are only ever expanded inside quotes or as FOR variables.
setlocal EnableExtensions DisableDelayedExpansion

rem Started by a double-click, the window would close the moment the script ends: it waits for
rem a key then, and only then. Explorer runs "cmd /c" in a console of its own, which
rem console_check.exe tells; someone who typed the command, PowerShell and CI share theirs or
rem have none. (Wine's cmd has no CMDCMDLINE: the second line takes what it leaves, a quote.)
set "KIT=%~dp0"
set "PAUSE_AT_END="
set "COMMAND_LINE=%CMDCMDLINE:"=%"
set "COMMAND_LINE=%COMMAND_LINE:"=%"
if not defined CI if /i not "%COMMAND_LINE: /c =%"=="%COMMAND_LINE%" (
    "%KIT%console_check.exe" >nul 2>&1 && set "PAUSE_AT_END=1"
)

call :main %*
set "CODE=%ERRORLEVEL%"
if defined PAUSE_AT_END pause
exit /b %CODE%

:main
set "WINDOWS_OPTIONS="
set "FORM_OPTIONS="
:options
if "%~1"=="" goto options_done
rem (Each pass reads the block anew, with the options added so far.)
if /i "%~1"=="--system-changes" (
    set "WINDOWS_OPTIONS=%WINDOWS_OPTIONS% --system-changes"
    set "FORM_OPTIONS= --system-changes"
) else if /i "%~1"=="--restart-explorer" (
    set "WINDOWS_OPTIONS=%WINDOWS_OPTIONS% --restart-explorer"
) else (
    echo run-tests.cmd: unknown option %1 ^(known: --system-changes --restart-explorer^)
    exit /b 2
)
shift
goto options
:options_done

rem Git's tools early in PATH bring a find of their own, which counts nothing here.
set "FIND=%SystemRoot%\System32\find.exe"
rem The programs run by their full path; GoogleTest opens its XML file with the C library's
rem narrow fopen, which reads the path in the ANSI code page, so the XML and the logs are named
rem relative to the results folder, the current folder while the suites run (below, by a name
rem that code page can spell), and a UNC path is mapped to a drive (pushd).
rem (Wine's cmd runs a block after "||" whatever came before: the outcome goes in a variable.)
set "INSIDE="
pushd "%KIT%" && set "INSIDE=1"
if not defined INSIDE (
    echo run-tests.cmd: cannot open the kit's folder
    exit /b 1
)
set "RESULTS=%CD%\results"
set "SHOWN=results"
if not exist "results\" mkdir "results" >nul 2>&1
set "WRITABLE="
rem (Looked at afterwards: Wine's cmd reports no failed redirection in the exit code.)
type nul 2>nul >"results\written.tmp"
if exist "results\written.tmp" set "WRITABLE=1"
rem Under Program Files, say, without elevation, the results go to the user's own folder.
if defined WRITABLE (
    del "results\written.tmp" >nul 2>&1
) else (
    set "RESULTS=%TEMP%\Brimstad-tests"
    set "SHOWN=%TEMP%\Brimstad-tests"
)
if not defined WRITABLE (
    if not exist "%RESULTS%\" mkdir "%RESULTS%" >nul 2>&1
    for %%r in ("%RESULTS%") do echo This folder cannot be written: the results go to %%~r
)
rem GoogleTest reads the current folder as the C library gives it, in the ANSI code page, before
rem anything else runs, and joins the XML file's name to it: a folder that code page cannot spell
rem (Cyrillic on a Western Windows, an accent on a Russian one) aborts every suite. By its short
rem name, where the volume keeps short names, the same folder can be spelt.
for %%r in ("%RESULTS%") do set "SHORT=%%~sr"
set "INSIDE="
pushd "%SHORT%" && set "INSIDE=1"
if not defined INSIDE (
    echo run-tests.cmd: cannot open the results folder
    exit /b 1
)

rem What the identity and language checks expect, as this Windows itself tells it. A check
rem whose expectation is not known here skips itself and says why. Windows names a domain or
rem Entra ID account DOMAIN\user or AzureAD\user, not after the computer: only a local
rem account's name is known here.
set "EXPECTED_COMPUTER_NAME=%COMPUTERNAME%"
set "EXPECTED_USER_NAME="
if /i "%USERDOMAIN%"=="%COMPUTERNAME%" set "EXPECTED_USER_NAME=%USERNAME%"
set "EXPECTED_LANGUAGE_NAME="
set "EXPECTED_INTERFACE="
for /f "tokens=1,2,3" %%a in ('reg query "HKCU\Control Panel\International" /v sLanguage 2^>nul') do (
    if /i "%%a"=="sLanguage" set "EXPECTED_LANGUAGE_NAME=%%c"
)
set "LANGUAGE_PREFIX=%EXPECTED_LANGUAGE_NAME:~0,2%"
if defined EXPECTED_LANGUAGE_NAME (
    if /i "%LANGUAGE_PREFIX%"=="FR" (set "EXPECTED_INTERFACE=fr") else (set "EXPECTED_INTERFACE=en")
)

set /a PASSED=0, FAILED=0, SKIPPED=0
call :suite unit unit
call :suite system system
rem The check that a window which can tell its DPI never loads shcore means something only in a
rem process where nothing has loaded it yet: it runs in one of its own.
call :suite form form "--gtest_filter=-FreshProcess.*"
call :suite form-fresh form "--gtest_filter=FreshProcess.*"
call :suite windows windows
popd
popd
set "SUMMARY=%PASSED% passed, %FAILED% failed"
if %SKIPPED% gtr 0 set "SUMMARY=%SUMMARY%, %SKIPPED% skipped"
echo %SUMMARY%
if %FAILED% gtr 0 exit /b 1
exit /b 0

rem One suite: its name, its program, and what it is given besides the options; its XML and
rem log; one line with its counts.
:suite
set "NAME=%~1"
set "PROGRAM=%~2_tests.exe"
set "EXTRA=%~3"
if "%~2"=="windows" set "EXTRA=%EXTRA%%WINDOWS_OPTIONS%"
if "%~2"=="form" set "EXTRA=%EXTRA%%FORM_OPTIONS%"
if exist "%NAME%.xml" del "%NAME%.xml"
if not exist "%KIT%%PROGRAM%" (
    echo %NAME%: %PROGRAM% is missing
    set /a FAILED+=1
    goto :eof
)
"%KIT%%PROGRAM%" "--gtest_output=xml:%NAME%.xml" %EXTRA% >"%NAME%.log" 2>&1
set "CODE=%ERRORLEVEL%"
rem (Each loop reads the log in a cmd of its own, which runs the user's AutoRun commands first,
rem and they may change its folder: the log goes by its full name.)
rem GoogleTest's closing lines: "[  PASSED  ] 3 tests.", "[  FAILED  ] 1 test, listed below:"
rem then the failed tests' names one a line, and "[  SKIPPED ] 2 tests, listed below:". (Wine's
rem cmd parses a loop's body after putting the line in, so no line with brackets goes there.)
set /a SUITE_PASSED=0, SUITE_FAILED=0, SUITE_SKIPPED=0
set "FAILED_NAMES="
set "REPORTED="
for /f "tokens=4" %%a in ('type "%CD%\%NAME%.log" ^| "%FIND%" "[  PASSED  ]"') do call :passed %%a
for /f "tokens=2,4" %%a in ('type "%CD%\%NAME%.log" ^| "%FIND%" ", listed below:"') do call :count %%a %%b
for /f "tokens=4,5" %%a in ('type "%CD%\%NAME%.log" ^| "%FIND%" "[  FAILED  ]"') do if "%%b"=="" call :failed %%a
rem A program that failed without saying so (it crashed, could not start, or its log could not
rem be written) counts as one.
set "SILENT="
if not "%CODE%"=="0" set "SILENT=1"
if not defined REPORTED set "SILENT=1"
if defined SILENT if %SUITE_FAILED%==0 (
    set /a SUITE_FAILED=1
    set "FAILED_NAMES= %PROGRAM% ended with exit code %CODE% and no summary"
)
set /a PASSED+=SUITE_PASSED, FAILED+=SUITE_FAILED, SKIPPED+=SUITE_SKIPPED
set "LINE=%NAME%: %SUITE_PASSED% passed, %SUITE_FAILED% failed"
if %SUITE_SKIPPED% gtr 0 set "LINE=%LINE%, %SUITE_SKIPPED% skipped"
echo %LINE%
if defined FAILED_NAMES for %%r in ("%SHOWN%\%NAME%.log") do echo     failed:%FAILED_NAMES% ^(see %%~r^)
goto :eof

:passed
set /a SUITE_PASSED=%~1
set "REPORTED=1"
goto :eof

:count
if "%~1"=="FAILED" set /a SUITE_FAILED=%~2
if "%~1"=="SKIPPED" set /a SUITE_SKIPPED=%~2
goto :eof

:failed
set "FAILED_NAMES=%FAILED_NAMES% %~1"
goto :eof
