@echo off
rem Runs Brimstad's tests on this Windows, from any folder, without installing anything and
rem without administrator rights:
rem   run-tests.cmd [--system-changes] [--restart-explorer]
rem Every test ends only processes it started and works on a scratch key that stands in for the
rem user's part of the registry. Two checks change this desktop for a few seconds and run only
rem when asked:
rem   --system-changes     switches a contrast theme on, then back to what it was
rem   --restart-explorer   runs Brimstad.exe and presses Apply: the taskbar goes, and Windows
rem                        brings it back; EnableStartMenu is then put back as it was
rem Each suite writes results\<suite>.xml (JUnit, from GoogleTest) and results\<suite>.log
rem beside this file. The last line counts test cases; the exit code is 1 when any failed.
setlocal EnableExtensions EnableDelayedExpansion

set "KIT=%~dp0"
set "RESULTS=%KIT%results"
set "WINDOWS_OPTIONS="
:options
if "%~1"=="" goto options_done
if /i "%~1"=="--system-changes" (
    set "WINDOWS_OPTIONS=!WINDOWS_OPTIONS! --system-changes"
) else if /i "%~1"=="--restart-explorer" (
    set "WINDOWS_OPTIONS=!WINDOWS_OPTIONS! --restart-explorer"
) else (
    echo run-tests.cmd: unknown option %1 ^(known: --system-changes --restart-explorer^)
    exit /b 2
)
shift
goto options
:options_done

if not exist "%RESULTS%" mkdir "%RESULTS%"

rem What the identity and language checks expect, as this Windows itself tells it. A check
rem whose expectation is not known here skips itself and says why.
set "EXPECTED_COMPUTER_NAME=%COMPUTERNAME%"
set "EXPECTED_USER_NAME=%USERNAME%"
set "EXPECTED_LANGUAGE_NAME="
set "EXPECTED_INTERFACE="
for /f "tokens=1,2,3" %%a in ('reg query "HKCU\Control Panel\International" /v sLanguage 2^>nul') do (
    if /i "%%a"=="sLanguage" set "EXPECTED_LANGUAGE_NAME=%%c"
)
rem (Cut out before the block: Wine's cmd has no substrings of delayed variables.)
set "LANGUAGE_PREFIX=%EXPECTED_LANGUAGE_NAME:~0,2%"
if defined EXPECTED_LANGUAGE_NAME (
    if /i "%LANGUAGE_PREFIX%"=="FR" (set "EXPECTED_INTERFACE=fr") else (set "EXPECTED_INTERFACE=en")
)

set /a PASSED=0, FAILED=0, SKIPPED=0
for %%s in (unit system form windows) do call :suite %%s
set "SUMMARY=%PASSED% passed, %FAILED% failed"
if %SKIPPED% gtr 0 set "SUMMARY=%SUMMARY%, %SKIPPED% skipped"
echo %SUMMARY%
if %FAILED% gtr 0 exit /b 1
exit /b 0

rem One suite: its program, its XML and log, and one line with its counts.
:suite
set "NAME=%~1"
set "LOG=%RESULTS%\%NAME%.log"
set "EXTRA="
if "%NAME%"=="windows" set "EXTRA=%WINDOWS_OPTIONS%"
if exist "%RESULTS%\%NAME%.xml" del "%RESULTS%\%NAME%.xml"
if not exist "%KIT%%NAME%_tests.exe" (
    echo %NAME%: %NAME%_tests.exe is missing
    set /a FAILED+=1
    goto :eof
)
"%KIT%%NAME%_tests.exe" "--gtest_output=xml:%RESULTS%\%NAME%.xml" %EXTRA% >"%LOG%" 2>&1
set "CODE=%ERRORLEVEL%"
rem GoogleTest's closing lines: "[  PASSED  ] 3 tests.", "[  FAILED  ] 1 test, listed below:"
rem then the failed tests' names one a line, and "[  SKIPPED ] 2 tests, listed below:". (Wine's
rem cmd parses a loop's body after putting the line in, so no line with brackets goes there.)
set /a SUITE_PASSED=0, SUITE_FAILED=0, SUITE_SKIPPED=0
set "FAILED_NAMES="
for /f "tokens=4" %%a in ('type "%LOG%" ^| find "[  PASSED  ]"') do set /a SUITE_PASSED=%%a
for /f "tokens=2,4" %%a in ('type "%LOG%" ^| find ", listed below:"') do call :count %%a %%b
for /f "tokens=4,5" %%a in ('type "%LOG%" ^| find "[  FAILED  ]"') do if "%%b"=="" set "FAILED_NAMES=!FAILED_NAMES! %%a"
rem A program that failed without saying so (it crashed, or could not start) counts as one.
if not "%CODE%"=="0" if %SUITE_FAILED%==0 (
    set /a SUITE_FAILED=1
    set "FAILED_NAMES= %NAME%_tests.exe ended with exit code %CODE%"
)
set /a PASSED+=SUITE_PASSED, FAILED+=SUITE_FAILED, SKIPPED+=SUITE_SKIPPED
set "LINE=%NAME%: %SUITE_PASSED% passed, %SUITE_FAILED% failed"
if %SUITE_SKIPPED% gtr 0 set "LINE=%LINE%, %SUITE_SKIPPED% skipped"
echo %LINE%
if defined FAILED_NAMES echo     failed:%FAILED_NAMES% ^(see results\%NAME%.log^)
goto :eof

:count
if "%~1"=="FAILED" set /a SUITE_FAILED=%~2
if "%~1"=="SKIPPED" set /a SUITE_SKIPPED=%~2
goto :eof
