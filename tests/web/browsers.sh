# browsers.sh - starts and ends the browsers the web build is tried in, each
# in a session of its own, for tests/web/browser_test.sh and
# bench/sound_bench.sh (sourced). start_NAME OUTDIR starts one (its profile,
# logs and driver's files in OUTDIR) and sets BROWSER_PID and DRIVER, the
# arguments browser.py takes before the page's address; stop_browser ends
# it with every process it started.
BROWSERS_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

BROWSER_PID=
# The browser and every process it started (renderers, GPU, audio): it runs
# in a session of its own (setsid), whose group is ended.
stop_browser() {
    [ -n "$BROWSER_PID" ] || return 0
    kill -- -"$BROWSER_PID" 2>/dev/null; wait "$BROWSER_PID" 2>/dev/null
    BROWSER_PID=
    sleep 1
}

# As a viewer runs it: where the tests run as root, without the privilege
# to raise a thread's priority. With it, Chromium puts its GPU process (here
# SwiftShader, which takes both cores) at nice -8, ahead of its own audio
# service at 0, whose output then starved for up to 530 ms; a viewer's
# Chromium cannot do that.
start_chromium() {
    local viewer=()
    [ "$(id -u)" -eq 0 ] && viewer=(setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice)
    setsid "${viewer[@]}" chromium --headless=new --no-sandbox --disable-gpu --use-angle=swiftshader --enable-unsafe-swiftshader \
        --no-first-run --disable-background-networking --disable-component-update --disable-sync --disable-quic \
        --host-resolver-rules="MAP vrom.test 127.0.0.1" \
        --user-data-dir="$1/profile" --remote-debugging-port=0 about:blank >"$1/browser.log" 2>&1 &
    BROWSER_PID=$!
    DRIVER=(cdp "$1/profile/DevToolsActivePort")
}

start_firefox() {
    # A fresh profile that asks nothing on its first start.
    mkdir -p "$1/profile"
    cat >"$1/profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("network.dns.localDomains", "vrom.test");
PREFS
    local bidi_port
    bidi_port=$(free_port)
    setsid firefox-esr --no-remote --profile "$1/profile" --remote-debugging-port "$bidi_port" --width 1000 --height 720 \
        about:blank >"$1/browser.log" 2>&1 &
    BROWSER_PID=$!
    DRIVER=(bidi "$bidi_port")
}

start_webkit() {
    # WebKitGTK's MiniBrowser under WebKitWebDriver, with the proxy its
    # pages come through (browser.py), both in the browser's session.
    local driver_port
    driver_port=$(free_port)
    setsid bash -c 'python3 "$1" "$2/proxy.port" 2>"$2/proxy.log" & exec WebKitWebDriver --port="$3"' \
        _ "$BROWSERS_HERE/page_proxy.py" "$1" "$driver_port" >"$1/browser.log" 2>&1 &
    BROWSER_PID=$!
    DRIVER=(webdriver "$driver_port,$1/proxy.port")
}
