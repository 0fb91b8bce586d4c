# windows_scheduling.sh - schedule_as_windows, for the tests and the sound
# benchmark that run the Windows demo under Wine.

# schedule_as_windows: what Windows' scheduler does with the demo's thread
# priorities, which Wine 8 does not: its server records them but never hands
# them to Linux, so every thread of a Windows program runs at the normal
# niceness. With software GL the picture's threads then take the processor
# from the sound's (Wine's audio threads hold the stream's lock while they
# wait for a core), and the sound has gaps no Windows PC would let happen.
# In the background until the demo ends, as soon as SDL's sound thread is
# there: the sound threads (SDL's, and Wine's audio driver's, time-critical
# on Windows) go to the front (nice -20, where the session may), and every
# other thread five steps of niceness behind: the program puts every thread
# it has then below normal, the GL driver's among them (which Wine's Windows
# side cannot see). Later ones follow.
schedule_as_windows() {
    (
        local pid= i tid ni comm
        for i in $(seq 1 1200); do
            pid=$(pgrep -x vrom2022.exe | head -n 1)
            [ -n "$pid" ] && ps -L -o comm= -p "$pid" | grep -q '^SDLAudio' && break
            sleep 0.1
        done
        [ -n "$pid" ] || exit 0
        while kill -0 "$pid" 2>/dev/null; do
            ps -L -o tid=,ni=,comm= -p "$pid" | while read -r tid ni comm; do
                case "$comm" in
                    SDLAudio* | winepulse_*) [ "$ni" = 0 ] && renice -n -20 -p "$tid" >/dev/null 2>&1 ;;
                    *) [ "$ni" = 0 ] && renice -n 5 -p "$tid" >/dev/null 2>&1 ;;
                esac
            done
            sleep 0.2
        done
    ) &
}
