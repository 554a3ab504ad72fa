#!/usr/bin/env bash
# Runs a command with the user's locale and the system's set apart, as Wine reads them: the
# user's from LC_MESSAGES, the system's from LC_CTYPE, with LC_ALL, which would set both, unset.
# Wine takes only locales the C library has, and a fresh machine has none but C: they are made
# once into the folder LOCALES (localedef, from the sources of Debian's locales package) and
# named by LOCPATH. Exits 77 (skipped) when they cannot be made.
#   SplitLocale.sh LOCALES USER-LOCALE SYSTEM-LOCALE COMMAND...      e.g. ... fr_FR en_US wine x.exe
set -euo pipefail
locales=$1 user=$2 system=$3
shift 3
for locale in "$user" "$system"; do
    [ -d "$locales/$locale.UTF-8" ] && continue
    if ! command -v localedef >/dev/null || [ ! -f "/usr/share/i18n/locales/$locale" ]; then
        echo "skipped: cannot make the $locale locale (localedef and Debian's locales package)"
        exit 77
    fi
    # Made aside and moved in whole: a folder that is there is complete.
    mkdir -p "$locales"
    making=$(mktemp -d "$locales/.making.XXXXXX")
    localedef -i "$locale" -f UTF-8 "$making/$locale.UTF-8" >/dev/null 2>&1 || true
    if [ ! -f "$making/$locale.UTF-8/LC_CTYPE" ]; then
        rm -rf "$making"
        echo "localedef could not make $locale.UTF-8" >&2
        exit 1
    fi
    rm -rf "${locales:?}/$locale.UTF-8"
    mv "$making/$locale.UTF-8" "$locales/"
    rmdir "$making"
done
exec env -u LC_ALL -u LANGUAGE LANG=C LC_CTYPE="$system.UTF-8" LC_MESSAGES="$user.UTF-8" \
    LOCPATH="$locales" "$@"
