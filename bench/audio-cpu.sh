#!/usr/bin/env bash
# audio-cpu.sh [BUILD_DIR]: CPU and peak memory of the real program playing one 30 s
# 320 kbit/s MP3, beside `mpg123 -o pulse` on the same file in the same run.
# The program runs from a copy in a temporary folder whose filelist.ini lists only that file;
# Play is the global hot key Ctrl+Alt+Right (xdotool). CPU is utime + stime from
# /proc/PID/stat between 5 s and 25 s after the start of play, for each player in turn; the
# null sink's monitor is recorded over the same span to show that each was heard.
# Runs itself under scripts/with-desktop when no private desktop is up yet.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
if [ -z "${TAVIK_DESKTOP_DIR:-}" ]; then
  exec "$root/scripts/with-desktop" "$0" "$build"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/audio-cpu.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

tick=$(getconf CLK_TCK)
# utime + stime of a process, in seconds.
cpu() { awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / t }' "/proc/$1/stat"; }
# The same at nanosecond resolution: run time of all its threads from /proc/PID/task/*/schedstat
# (utime and stime come in 10 ms ticks, coarse beside the 0.1 s these players use).
runtime() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.4f\n", s / 1e9 }'; }
# "TID NAME SECONDS" for each thread, to see where the time goes.
threads() { for t in /proc/"$1"/task/*; do printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" "$(awk '{ print $1 / 1e9 }' "$t/schedstat")"; done 2>/dev/null; }
status_mb() { awk -v k="$2:" '$1 == k { printf "%.1f\n", $2 / 1024 }' "/proc/$1/status"; }
# RMS of the left channel of a raw 16-bit stereo recording, in sample units.
rms() { sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n remix 1 stat 2>&1 | awk '/RMS +amplitude/ { printf "%.0f\n", $3 * 32768 }'; }
record() { parecord -d null.monitor --raw --format=s16le --rate=44100 --channels=2 >"$1" & pids+=($!); }
stop_last() { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# Noise under a tone: the encoder has something to spend 320 kbit/s on.
sox -n -r 44100 -b 16 -c 2 "$tmp/src.wav" synth 30 pinknoise sine 440 gain -8
lame --quiet -b 320 "$tmp/src.wav" "$tmp/track.mp3"
rm "$tmp/src.wav"
cp "$build/tavik-mp3-player" "$tmp/"
printf '[ListFiles]\r\n0=%s\r\n' "$tmp/track.mp3" >"$tmp/filelist.ini"

# The program.
"$tmp/tavik-mp3-player" 2>"$tmp/stderr.txt" &
player=$!
pids+=("$player")
window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --pid "$player" --name "^Tavik's MP3 Player\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "audio-cpu: the window did not appear" >&2
  cat "$tmp/stderr.txt" >&2
  exit 1
fi
idle_cpu=$(cpu "$player")
xdotool key ctrl+alt+Right
sleep 5
p0=$(cpu "$player"); pr0=$(runtime "$player"); threads "$player" >"$tmp/threads0"
record "$tmp/player.raw"
sleep 20
p1=$(cpu "$player"); pr1=$(runtime "$player"); threads "$player" >"$tmp/threads1"
stop_last
player_hwm=$(status_mb "$player" VmHWM)
player_rss=$(status_mb "$player" VmRSS)
"$build/close-window" "$window" >/dev/null 2>&1 || kill "$player"
wait "$player" && player_exit=0 || player_exit=$?
pids=() # the recorder is stopped and the player has ended

# mpg123 on the same file, on the same sound server.
mpg123 -q -o pulse "$tmp/track.mp3" &
mpg=$!
pids+=("$mpg")
sleep 5
m0=$(cpu "$mpg"); mr0=$(runtime "$mpg")
record "$tmp/mpg123.raw"
sleep 20
m1=$(cpu "$mpg"); mr1=$(runtime "$mpg")
stop_last
mpg_hwm=$(status_mb "$mpg" VmHWM)

awk -v p0="$p0" -v p1="$p1" -v m0="$m0" -v m1="$m1" -v pr0="$pr0" -v pr1="$pr1" -v mr0="$mr0" -v mr1="$mr1" -v idle="$idle_cpu" \
    -v ph="$player_hwm" -v pr="$player_rss" -v mh="$mpg_hwm" \
    -v pl="$(rms "$tmp/player.raw")" -v ml="$(rms "$tmp/mpg123.raw")" -v ex="$player_exit" 'BEGIN {
  p = p1 - p0; m = m1 - m0; pn = pr1 - pr0; mn = mr1 - mr0
  printf "audio-cpu: one 30 s 320 kbit/s MP3, 5 s to 25 s after the start of play\n"
  printf "tavik-mp3-player: %.2f s CPU over 20 s (%.2f%%), heard at RMS %d; %.2f s CPU from launch to Play\n", p, p / 20 * 100, pl, idle
  printf "mpg123 -o pulse:  %.2f s CPU over 20 s (%.2f%%), heard at RMS %d\n", m, m / 20 * 100, ml
  printf "ratio player/mpg123: %.2f   (goal: at most 1.2)\n", (m > 0 ? p / m : 0)
  printf "  from the threads run times: player %.3f s, mpg123 %.3f s, ratio %.2f\n", pn, mn, (mn > 0 ? pn / mn : 0)
  printf "player peak memory VmHWM %.1f MB (VmRSS %.1f MB at 25 s)   (goal: at most 50 MB); mpg123 VmHWM %.1f MB\n", ph, pr, mh
  printf "player exit code after closing its window: %d\n", ex
}'
echo "player threads, CPU over the 20 s:"
awk 'NR == FNR { t0[$1] = $3; next } { printf "  %-16s %.3f s\n", $2, $3 - t0[$1] }' "$tmp/threads0" "$tmp/threads1"
if [ -s "$tmp/stderr.txt" ]; then
  echo "player stderr:"
  cat "$tmp/stderr.txt"
fi
