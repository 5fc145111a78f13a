# Sourced by checks that sign in: a keyring daemon of their own on the session bus they run in (a private
# one from dbus-run-session), its files in a folder of theirs, never the machine's keyrings.
# start_private_keyring DIR: sets HOME and XDG_RUNTIME_DIR to DIR, starts the daemon with a login keyring
# made and unlocked there, and waits until it owns the Secret Service name; its pid is in $keyring_pid.
start_private_keyring() {
    mkdir -p "$1/keyring" && chmod 700 "$1"
    export HOME=$1 XDG_RUNTIME_DIR=$1
    printf test-login | gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory "$1/keyring" \
        >/dev/null 2>&1 &
    keyring_pid=$!
    # Bounded only to catch a daemon that never comes up.
    for _ in $(seq 3000); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && return 0
        sleep 0.02
    done
    return 1
}
