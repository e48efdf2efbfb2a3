#!/bin/bash
# A private Icecast 2 for a bench script (source this file): its own
# configuration in a temporary folder, 127.0.0.1, a free port, a random source
# password in a file only this user can read, stopped by its PID.
#   icecast_start  sets ICE_PORT, ICE_PID, ICE_WORK, ICE_PASSWORD_FILE
#   icecast_stop
# Icecast's defaults where they matter: source timeout 10 s, burst 64 KiB,
# queue 512 KiB.

icecast_start() {
    ICE_WORK="$(mktemp -d)"
    ICE_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    local password
    password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
    ICE_PASSWORD_FILE="$ICE_WORK/password"
    (umask 077 && printf '%s\n' "$password" >"$ICE_PASSWORD_FILE")
    # icecast2 started by root changes to nobody: it must read its
    # configuration and write its logs.
    chmod 0755 "$ICE_WORK"
    mkdir -m 0777 "$ICE_WORK/log"
    cat >"$ICE_WORK/icecast.xml" <<XML
<icecast>
  <location>bench</location><admin>bench@localhost</admin>
  <limits><clients>10</clients><sources>4</sources><queue-size>524288</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>
  <authentication><source-password>$password</source-password>
    <admin-user>admin</admin-user><admin-password>$password-admin</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$ICE_PORT</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>$ICE_WORK/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
XML
    chmod 0644 "$ICE_WORK/icecast.xml"
    icecast2 -c "$ICE_WORK/icecast.xml" >/dev/null 2>&1 &
    ICE_PID=$!
    for _ in $(seq 100); do
        curl -s --max-time 1 "http://127.0.0.1:$ICE_PORT/status-json.xsl" | grep -q icestats && return 0
        sleep 0.1
    done
    echo "icecast2 did not answer on port $ICE_PORT" >&2
    return 1
}

icecast_stop() {
    if [ -n "${ICE_PID:-}" ]; then
        kill -TERM "$ICE_PID" 2>/dev/null || true
        wait "$ICE_PID" 2>/dev/null || true
        ICE_PID=""
    fi
    [ -n "${ICE_WORK:-}" ] && rm -rf "$ICE_WORK"
    ICE_WORK=""
}
