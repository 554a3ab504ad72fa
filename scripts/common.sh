# shellcheck shell=bash
# Shared by run.sh, test.sh and the benchmark: packages, builds, and a throwaway Wine prefix.
# Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# CMake reads its presets from the current folder: every script works from the repository's
# root, wherever it was started.
cd "$ROOT" || exit 1
# Wine's 32-bit half, which runs the 32-bit build in the same 64-bit prefix. Every command installs
# it: a prefix made without it is made again once it is there, and loses what was added to it.
WINE32_PACKAGES=(wine32:i386)
# make and procps (ps) are named because a minimal Debian has neither: cmake only recommends make,
# and we install without recommends. locales carries the sources of the French and English locales
# the tests make for Wine (a minimal Debian has only C).
PACKAGES=(cmake make procps g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools wine wine64
          "${WINE32_PACKAGES[@]}" fonts-wine xvfb xauth x11-utils imagemagick googletest cppcheck
          clang-format python3-pefile locales)

# A command's own processes end with it, however it ends: Ctrl+C, SIGTERM, a closed output pipe
# (./test.sh | head) or a failure take its build, its tests, its Wine server and its Xvfb with it.
# A script that has more to undo defines on_exit, which runs first. The locks go last, once the
# Wine server has exited: a command waiting for them then finds the prefix at rest.
finish() {
    local status=$?
    trap - EXIT
    if declare -F on_exit >/dev/null; then on_exit || true; fi
    end_children
    stop_wine
    stop_xvfb
    release_locks
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 141' PIPE

# Every process this shell started, and theirs, however deep, but for the lock holders. They are
# asked to end, and given a while to finish what they undo on their way out (a test putting back
# a registry value needs the Wine server that stop_wine ends next).
end_children() {
    local pids tries
    pids=$(ps -e -o pid= -o ppid= | awk -v root=$$ -v spare=" ${LOCK_HOLDERS[*]} " '
        { children[$2] = children[$2] " " $1 }
        END { queue[1] = root; n = 1
              for (i = 1; i <= n; i++) { split(children[queue[i]], kids, " ")
                  for (k in kids) if (index(spare, " " kids[k] " ") == 0) {
                      queue[++n] = kids[k]; print kids[k] } } }')
    [ -n "$pids" ] || return 0
    kill $pids 2>/dev/null || true
    for ((tries = 0; tries < 100; tries++)); do
        # An ended child of this shell stays a zombie until the shell reaps it.
        ps -o stat= -p "$(echo $pids | tr ' ' ,)" 2>/dev/null | grep -qv '^Z' || return 0
        sleep 0.1
    done
}

# Runs a long step in the background and waits for it: bash takes a signal only between
# commands, but at once during a wait, and then finish ends the step. (Its standard input is
# /dev/null.)
attend() { # command...
    "$@" &
    wait "$!"
}

install_missing() { # [packages a script needs beside PACKAGES...]
    local missing lock
    missing=$(missing_packages "$@")
    [ -n "$missing" ] || return 0
    # The packages are the machine's: two commands that install at once would meet apt's lock,
    # so they take turns, and the second finds the first's work done.
    exec {lock}>"${TMPDIR:-/tmp}/brimstad-packages.lock"
    flock "$lock"
    missing=$(missing_packages "$@")
    if [ -n "$missing" ]; then
        echo "Installing: $missing"
        # An i386 package needs that architecture known to dpkg before the package lists.
        if [[ "$missing" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
            dpkg --add-architecture i386
        fi
        apt_update
        # Another program's apt may hold its lock for a while: it is waited for.
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
            --no-install-recommends $missing
    fi
    exec {lock}>&-
}

# apt-get update does not wait for another program's apt to let go of the package lists: it
# is tried again for up to 10 minutes, and fails at once for any other reason.
apt_update() {
    local tries output
    for ((tries = 1; ; tries++)); do
        if output=$(apt-get update -q 2>&1); then
            echo "$output"
            return 0
        fi
        if ((tries >= 60)) || ! grep -q 'Could not get lock' <<<"$output"; then
            echo "$output" >&2
            exit 1
        fi
        ((tries > 1)) || echo "Waiting for another program's apt to finish with the package lists"
        sleep 10
    done
}

missing_packages() { # [packages beside PACKAGES...]
    local package missing=()
    for package in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    echo "${missing[*]}"
}

# A zip that the same files always make byte for byte: the files in the order given, mode 644,
# dated SOURCE_DATE_EPOCH, and no extra attributes. zip records local times: in UTC here.
reproducible_zip() { # zip folder files...
    local zip=$1 folder=$2; shift 2
    (
        cd "$folder" || exit 1
        chmod 644 "$@"
        TZ=UTC touch -d "@$SOURCE_DATE_EPOCH" "$@"
        rm -f "$zip"
        unset ZIP ZIPOPT # zip would take options from them
        TZ=UTC LC_ALL=C zip -q -X -9 "$zip" "$@"
    )
}

build() { # preset [cmake options...]
    local preset=$1; shift
    lock_build "$preset"
    attend cmake --preset "$preset" "$@" >/dev/null
    attend cmake --build --preset "$preset" -j "$(nproc)"
}

# A Wine prefix of our own inside the build folder, never ~/.wine. Exits with one line when Wine
# cannot start there.
start_wine() { # build-dir
    # This shell's own server, which stop_wine ends; a script run inside another's Wine session
    # inherits WINEPREFIX but leaves that server alone.
    WINE_STARTED_HERE=1
    export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    lock_prefix "$1"
    local errors="$1/wine-errors.log"
    # A prefix made before Wine's 32-bit half was installed has an empty syswow64, and no
    # update fills it: it is made again.
    if [ -x /usr/lib/wine/wine ] && [ -f "$WINEPREFIX/system.reg" ] &&
        [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # One persistent server for the whole run: each Wine process then starts in a blink. (It
    # answers 2 when a server already runs for the prefix.)
    wineserver -p 2>"$errors" || (($? == 2)) || wine_failed "$errors"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>"$errors" </dev/null || wine_failed "$errors"
        # No window manager under Xvfb: Wine draws the frames itself and waits for none.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
    install_fonts
    # Start the prefix's own services now, with their output going nowhere: started later by
    # a test, they would inherit its output pipe and keep it open after it ends.
    wineboot >/dev/null 2>"$errors" </dev/null || wine_failed "$errors"
}

wine_failed() { # file-with-wine's-errors
    local reason
    reason=$(grep -v '^\s*$' "$1" 2>/dev/null | tail -n 1)
    echo "Wine could not start in $WINEPREFIX: ${reason:-no reason given} (deleting the prefix makes it anew)" >&2
    exit 1
}

# The commands share the build folders and the Wine prefix, and take turns with a lock on each:
# a build folder's before its first cmake, the prefix's before its server starts. Both are kept
# until the command's last work is done and its Wine server has exited (finish), so one build
# never races another's, and stopping the server at the end never stops another command's work.
# Always in this order, which no command reverses: build/x86_64, build/i686, the prefix.
lock_build() { # preset
    take_lock "$ROOT/build/$1/build.lock" "$ROOT/build/$1"
}

lock_prefix() { # build-dir
    take_lock "$1/wineprefix.lock" "$1/wineprefix"
}

# A lock is held by a helper that lives as long as this shell rather than by the shell: Wine's
# long-lived processes inherit every open descriptor and would keep the lock held. The helper
# answers "busy" when it has to wait, and "held" once it holds the lock. A lock that an ancestor
# holds is not taken again: a script run by a command works for it.
LOCK_HOLDERS=() LOCK_FILES=()
take_lock() { # lock-file what-it-guards
    local lock=$1 holder ready answer tries
    [[ ":${BRIMSTAD_LOCKS:-}:" == *":$lock:"* ]] && return 0
    mkdir -p "$(dirname "$lock")"
    exec {ready}< <(exec sh -c 'flock -n 9 || { echo busy; flock 9; }; echo held
                                exec tail --pid="$1" -f /dev/null >/dev/null' sh "$$" \
                    9>>"$lock" </dev/null 2>/dev/null)
    LOCK_HOLDERS+=("$!")
    read -r -u "$ready" answer || answer=
    if [ "$answer" = busy ]; then
        # The holder writes its name just after it takes the lock.
        for ((tries = 0; tries < 10; tries++)); do
            holder=$(cat "$lock" 2>/dev/null || true)
            [ -n "$holder" ] && break
            sleep 0.1
        done
        echo "Waiting for ${holder:-another command} to finish with $2"
        read -r -u "$ready" answer || answer=
    fi
    [ "$answer" = held ] || { echo "Could not lock $lock" >&2; exit 1; }
    exec {ready}<&-
    LOCK_FILES+=("$lock")
    echo "${0##*/} (process $$)" >"$lock"
    export BRIMSTAD_LOCKS="${BRIMSTAD_LOCKS:-}:$lock"
}

# The holders, and the tail each leaves behind, the last taken first. The name goes first, so
# that a command waiting next never shows it as the holder.
release_locks() {
    local lock i holder
    for lock in "${LOCK_FILES[@]}"; do : >"$lock"; done
    for ((i = ${#LOCK_HOLDERS[@]} - 1; i >= 0; i--)); do
        holder=${LOCK_HOLDERS[i]}
        # shellcheck disable=SC2046 # one word per child's pid
        kill $(ps -o pid= --ppid "$holder" 2>/dev/null) "$holder" 2>/dev/null || true
    done
    LOCK_HOLDERS=() LOCK_FILES=()
}

# Windows' own faces (Tahoma, Marlett for the caption buttons, ...) from Debian's fonts-wine: a
# fresh prefix has none of them and draws every window in a fallback font.
install_fonts() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts" font
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -f "$fonts/${font##*/}" ] || cp "$font" "$fonts/"
    done
}

# The session the tests run in, the same for the test command and scripts/ctest.sh: a private
# Xvfb, the prefix's Wine server, and Wine's desktop held up by the build's desktop_holder.exe.
start_test_session() { # build-dir (with its tests)
    # The display first: the prefix's services and desktop come up on the display they find.
    start_xvfb
    start_wine "$ROOT/build/x86_64"
    # A crash fails its test at once: Wine's debugger, started for a crashed 32-bit program,
    # sits there until the test's timeout.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
    # Wine's desktop held up for the whole run: brought up by a test instead, it would hold
    # CTest's output pipe for a second after every test, and come back after a test's Apply
    # ended it.
    hold_desktop "$1"
}

# Wine closes its desktop a second after the last program on it ends; the next program then
# starts it again, paying for it and handing it its own output. Held up once, with its output
# going nowhere, it stays until the prefix's server stops.
hold_desktop() { # build-dir
    local ready="$1/desktop-ready" i
    rm -f "$ready"
    wine "$1/tests/desktop_holder.exe" "$(winepath -w "$ready")" >/dev/null 2>&1 </dev/null &
    for ((i = 0; i < 100; i++)); do [ -f "$ready" ] && break; sleep 0.1; done
}

stop_wine() {
    if [ -n "${WINE_STARTED_HERE:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null && wineserver -w 2>/dev/null || true
    fi
}

# An X server of our own, on a free display.
start_xvfb() {
    local fifo display
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r display <"$fifo" || true
    rm -f "$fifo"
    [ -n "$display" ] || { echo "Xvfb could not start a display" >&2; exit 1; }
    export DISPLAY=":$display"
}

stop_xvfb() { [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true; }

# Waits up to 30 s for a program's window to show on $DISPLAY: Wine names an X window's class
# after its exe, in lower case, and the frame of a shown window is wider than a pixel. Fails
# when the program ends first, or its window never shows.
wait_for_window() { # pid exe-name
    local tries
    for ((tries = 0; tries < 300; tries++)); do
        kill -0 "$1" 2>/dev/null || return 1
        grep -Eq ' [0-9]{2,}x' <<<"$(xwininfo -root -children 2>/dev/null | grep -F "(\"$2\" \"$2\")")" &&
            return 0
        sleep 0.1
    done
    return 1
}
