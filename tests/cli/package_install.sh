#!/usr/bin/env bash
# Installs the two Debian packages on this machine for real and takes them away again, as an
# operator would: the server alone (it needs nothing of the game), then the game; the
# service's user, data folder and boot-time enabling; systemd-analyze on the installed unit;
# the unit's ExecStart run as the service's user with the unit's environment, in a
# reproduction of its file-system sandbox, checking a replay with the packaged checker while
# strace records every system call, each of which the unit's filter must allow; a
# video of the replay made by the installed game (its encoder module found); a
# reinstall over it (the upgrade path of the maintainer scripts) that keeps the scores;
# remove, which keeps them too; purge, which takes them and the user; and no stray file.
#
# What it cannot show without systemd as the machine's init (PID 1): systemd itself applying
# the seccomp filter, the user namespace and the /proc restrictions. It shows instead that
# nothing the server and its checker do needs more than the filter allows.
#
# It needs root on a Debian machine where neither package is installed, and otherwise skips
# (status 77), touching nothing. It leaves the machine as it found it, also when it fails.
# Usage: package_install.sh <build folder> <version> <replay file that verifies>
set -u
build="$1"
version="$2"
replay="$3"
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "installing packages needs root"
for tool in dpkg apt-get cpack adduser deluser unshare setpriv strace curl systemd-analyze flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps.sh test installs it)"
done
# One such test at a time on this machine, whichever checkout runs it.
exec 9>/run/lock/zerov-vexon-package-install.lock
flock -w 600 9 || { echo "FAIL: another package installation test holds the lock"; exit 1; }
for p in zerov-vexon zerov-scores; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qv '^unknown ok not-installed$' &&
    skip "$p is installed on this machine (or was, and left configuration): not touched"
done
getent passwd zerov-scores >/dev/null && skip "a user zerov-scores exists on this machine: not touched"
[ -e /var/lib/zerov-scores ] && skip "/var/lib/zerov-scores exists on this machine: not touched"

tmp=$(mktemp -d /var/tmp/zv-package-install-XXXXXX)   # not /tmp: the sandbox hides it
chmod 755 "$tmp"   # apt reads the packages as its own user
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && pkill -TERM -P "$server_pid" 2>/dev/null; [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  dpkg --purge zerov-scores zerov-vexon >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The files of the places a package and its scripts write in, and the account files.
snapshot() {
  find /etc /usr /opt /srv /var -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
       -o -path /var/log -o -path /var/tmp -o -path /var/lib/ucf \) -prune -o -print 2>/dev/null | sort
  for f in passwd group shadow gshadow subuid subgid; do
    [ -f "/etc/$f" ] && sha256sum "/etc/$f"
  done
  ls /var/lib/dpkg/info | grep -E '^zerov-' || true
}
snapshot >"$tmp/before"

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { echo "FAIL: cpack failed:"; cat "$tmp/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
game="$tmp/out/zerov-vexon_${version}_${arch}.deb"
server="$tmp/out/zerov-scores_${version}_${arch}.deb"
rm -rf "$tmp/out/_CPack_Packages"

# The server alone, as the README says. Its dependencies are all here (the build's libraries),
# so apt fetches nothing.
export DEBIAN_FRONTEND=noninteractive
others=$(apt-get install -s --no-install-recommends "$server" 2>&1 | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx zerov-scores)
[ -z "$others" ] || { echo "FAIL: the server package's dependencies are missing here: $others"; exit 1; }
apt-get install -y -qq --no-install-recommends "$server" >"$tmp/apt.log" 2>&1 ||
  { echo "FAIL: apt-get install of the server package:"; cat "$tmp/apt.log"; exit 1; }
dpkg-query -W -f='${Status}' zerov-vexon 2>/dev/null | grep -q 'ok installed' &&
  fail "installing zerov-scores installed the game as well"

# A system user of its own, without a login; its data folder, no one else's.
IFS=: read -r _ _ uid gid _ home shell < <(getent passwd zerov-scores)
[ -n "${uid:-}" ] || fail "no user zerov-scores after installing"
[ "${uid:-0}" -gt 0 ] && [ "${uid:-1000}" -lt 1000 ] || fail "zerov-scores has uid '${uid:-}', no system uid"
[ "${home:-}" = /var/lib/zerov-scores ] || fail "zerov-scores' home is '${home:-}'"
[ "${shell:-}" = /usr/sbin/nologin ] || fail "zerov-scores' shell is '${shell:-}'"
[ "$(getent group zerov-scores | cut -d: -f3)" = "${gid:-}" ] || fail "zerov-scores has no group of its own"
[ "$(stat -c '%U:%G %a' /var/lib/zerov-scores 2>&1)" = "zerov-scores:zerov-scores 750" ] ||
  fail "/var/lib/zerov-scores is '$(stat -c '%U:%G %a' /var/lib/zerov-scores 2>&1)'"
# Started at boot: enabled for multi-user.target.
[ "$(readlink /etc/systemd/system/multi-user.target.wants/zerov-scores.service)" = \
  /lib/systemd/system/zerov-scores.service ] || fail "the service is not enabled for multi-user.target"

unit=/lib/systemd/system/zerov-scores.service
systemd-analyze verify "$unit" >"$tmp/verify" 2>&1 || { fail "systemd-analyze verify $unit:"; cat "$tmp/verify"; }
systemd-analyze security --offline=true --no-pager zerov-scores.service >"$tmp/security" 2>&1
rating=$(sed -n 's/.*Overall exposure level for zerov-scores.service: \([0-9.]*\).*/\1/p' "$tmp/security")
echo "systemd-analyze security zerov-scores.service: ${rating:-none}"
awk -v r="$rating" 'BEGIN { exit !(r != "" && r + 0 <= 2.0) }' || { fail "rated '$rating'"; cat "$tmp/security"; }

# ---- The unit's ExecStart, run as systemd would run it ----
# Its environment: systemd's own variables for a system service, the unit's Environment=,
# then its EnvironmentFile= (which overrides them), then the one change of the test, a free
# port (the machine's 8080 may be taken).
setting() { sed -n "s/^$1=//p" "$unit"; }
[ "$(setting User)" = zerov-scores ] || fail "the unit runs as '$(setting User)'"
declare -A env=([PATH]=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin [LANG]=C.UTF-8 [USER]=zerov-scores
                [LOGNAME]=zerov-scores [HOME]=/var/lib/zerov-scores [SHELL]=/usr/sbin/nologin
                [STATE_DIRECTORY]=/var/lib/zerov-scores)
for pair in $(setting Environment); do env[${pair%%=*}]=${pair#*=}; done
envfile=$(setting EnvironmentFile)
envfile=${envfile#-}
for name in $(sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)=.*/\1/p' "$envfile"); do
  env[$name]=$(env -i sh -c ". '$envfile' && printf %s \"\$$name\"")
done
env[LISTEN]=127.0.0.1:0
# Its command line: ${NAME} is one word, $NAME the value's words (none when empty).
argv=()
for word in $(setting ExecStart); do
  case "$word" in
    '${'*'}') name=${word#??}; argv+=("${env[${name%?}]-}") ;;
    '$'*) read -ra words <<<"${env[${word#?}]-}"; argv+=("${words[@]}") ;;
    *'$'*) fail "ExecStart word '$word' is not read here" ;;
    *) argv+=("$word") ;;
  esac
done
[ "${argv[0]}" = /usr/games/zerov-scores ] || fail "ExecStart starts '${argv[0]}'"
envargs=()
for name in "${!env[@]}"; do envargs+=("$name=${env[$name]}"); done

# Its file-system sandbox in a mount namespace of its own: ProtectSystem=strict (everything
# read-only but the state folder, /dev and /proc), PrivateTmp, ProtectHome; then the user,
# no capabilities and no new privileges, as the unit's User=, CapabilityBoundingSet= and
# NoNewPrivileges= make them; its umask.
cat >"$tmp/sandbox.sh" <<'EOF'
set -e
mount --make-rprivate /
for m in $(awk '{print $5}' /proc/self/mountinfo | sort -u); do
  case "$m" in /dev|/dev/*|/proc|/proc/*) continue ;; esac
  mount -o remount,bind,ro "$m" 2>/dev/null || true
done
if touch /usr/.zv-write-test 2>/dev/null || touch /var/lib/.zv-write-test 2>/dev/null; then
  echo "the sandbox left the system writable" >&2; exit 99
fi
mount --bind /var/lib/zerov-scores /var/lib/zerov-scores
mount -o remount,bind,rw /var/lib/zerov-scores
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /var/tmp
for h in /home /root /run/user; do
  [ -d "$h" ] && mount -t tmpfs -o ro,mode=000 tmpfs "$h"
done
umask "$UNIT_UMASK"
exec setpriv --reuid=zerov-scores --regid=zerov-scores --init-groups --no-new-privs --bounding-set=-all \
  --inh-caps=-all -- env -i "$@"
EOF
umask_value=$(setting UMask)
UNIT_UMASK=${umask_value:-0022} strace -f -qq -o "$tmp/trace" \
  unshare --mount --propagation private -- sh "$tmp/sandbox.sh" "${envargs[@]}" "${argv[@]}" \
  >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^zerov-scores: listening on [^ ]*:\([0-9]*\),.*/\1/p' "$tmp/server.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  fail "the service did not start:"; cat "$tmp/server.out" "$tmp/server.err"
else
  grep -q 'checkers confined by Landlock' "$tmp/server.err" || grep -q 'confined by a seccomp filter' "$tmp/server.err" ||
    { fail "the checkers are not confined in the sandbox:"; cat "$tmp/server.err"; }
  answer=$(curl -sS --max-time 60 -H 'Content-Type: application/octet-stream' --data-binary "@$replay" \
           "http://127.0.0.1:$port/replays" 2>&1)
  id=$(sed -n 's/^stored \([0-9]*\)$/\1/p' <<<"$answer")
  [ -n "$id" ] || fail "the upload was answered '$answer'"
  status=""
  for _ in $(seq 120); do
    status=$(curl -sS --max-time 5 "http://127.0.0.1:$port/api/replays.json" |
             sed -n "s/.*{\"id\":$id,[^}]*\"status\":\"\([a-z]*\)\".*/\1/p")
    [ -n "$status" ] && [ "$status" != pending ] && break
    sleep 0.5
  done
  [ "$status" = verified ] || { fail "the replay is '$status' in the sandbox:"; cat "$tmp/server.err"; }
  [ -f /var/lib/zerov-scores/scores.db ] || fail "the service kept no database in /var/lib/zerov-scores"
  # The operator's view of the installed service: health and metrics answer on loopback.
  health=$(curl -sS --max-time 5 "http://127.0.0.1:$port/healthz" 2>&1)
  [ "$health" = ok ] || fail "/healthz answered '$health' in the sandbox"
  curl -sS --max-time 5 "http://127.0.0.1:$port/metrics" | grep -q '^zerov_scores_checks_total{verdict="verified"} 1$' ||
    fail "/metrics does not count the verified check"
fi
# systemctl stop: SIGTERM to the server (strace then ends with it).
service_pid=$(sed -n 's/^\([0-9]*\) *execve("\/usr\/games\/zerov-scores".* = 0$/\1/p' "$tmp/trace" | head -1)
[ -n "$service_pid" ] || fail "strace saw no start of the server"
pkill -TERM -P "$server_pid"
for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server_pid" 2>/dev/null && { fail "the service did not stop on SIGTERM"; pkill -KILL -P "$server_pid"; }
wait "$server_pid" 2>/dev/null
server_pid=""

# Every system call the server and its checkers made, from the server's start on, is one the
# unit's SystemCallFilter= allows; no memory both writable and executable
# (MemoryDenyWriteExecute=), no socket outside RestrictAddressFamilies=.
start=$(grep -n 'execve("/usr/games/zerov-scores"' "$tmp/trace" | grep -v ' = -1 ' | head -1 | cut -d: -f1)
if [ -z "$start" ]; then
  fail "strace saw no start of the server"
else
  tail -n +"$start" "$tmp/trace" >"$tmp/trace.server"
  allowed=() denied=()
  for words in $(setting SystemCallFilter | tr ' ' '\n'); do
    case "$words" in '~'*) denied+=("${words#\~}") ;; *) allowed+=("$words") ;; esac
  done
  # A set's system calls, and those of the sets it names, as systemd lists them.
  expand() {
    local w
    for w in "$@"; do
      case "$w" in
        @*) expand $(systemd-analyze syscall-filter --no-pager "$w" 2>/dev/null | sed -n 's/^    \([@a-z0-9_-]*\)$/\1/p') ;;
        *) echo "$w" ;;
      esac
    done | sort -u
  }
  expand "${allowed[@]}" >"$tmp/allowed"
  expand "${denied[@]}" >"$tmp/denied"
  sed -nE 's/^[0-9]+ +(<... )?([a-z0-9_]+)[( ].*/\2/p' "$tmp/trace.server" | grep -v '^exit$' | sort -u >"$tmp/used"
  [ -s "$tmp/used" ] || fail "strace recorded no system calls"
  # exit_group and friends are always allowed by systemd (it never filters what ends a process).
  outside=$(comm -23 "$tmp/used" <(sort -u "$tmp/allowed" <(printf '%s\n' exit exit_group rt_sigreturn)) | tr '\n' ' ')
  [ -z "$outside" ] || fail "system calls outside the unit's filter: $outside"
  refused=$(comm -12 "$tmp/used" "$tmp/denied" | tr '\n' ' ')
  [ -z "$refused" ] || fail "system calls the unit's filter refuses: $refused"
  grep -E '(mmap|mprotect|pkey_mprotect)\(.*PROT_WRITE\|PROT_EXEC|(mmap|mprotect)\(.*PROT_EXEC\|PROT_WRITE' \
    "$tmp/trace.server" | head -3 | grep . && fail "memory mapped writable and executable"
  families=$(setting RestrictAddressFamilies)
  for family in $(grep -oE 'socket\(AF_[A-Z0-9]+' "$tmp/trace.server" | cut -d'(' -f2 | sort -u); do
    grep -qw "$family" <<<"$families" || fail "a socket of $family, outside RestrictAddressFamilies=$families"
  done
  grep -q 'landlock_restrict_self(' "$tmp/trace.server" || grep -q 'seccomp(SECCOMP_SET_MODE_FILTER' "$tmp/trace.server" ||
    fail "no checker confined itself (strace saw neither landlock_restrict_self nor a seccomp filter)"
fi

# A reinstall (the upgrade path of the maintainer scripts: prerm upgrade, postinst configure
# with the version before), then the game beside the server: the scores and the user stay.
dpkg -i "$server" "$game" >"$tmp/dpkg.log" 2>&1 || { fail "reinstalling:"; cat "$tmp/dpkg.log"; }
[ -f /var/lib/zerov-scores/scores.db ] || fail "reinstalling lost the scores"
[ "$(id -u zerov-scores 2>/dev/null)" = "${uid:-}" ] || fail "reinstalling changed the user"
[ -L /etc/systemd/system/multi-user.target.wants/zerov-scores.service ] || fail "reinstalling disabled the service"
/usr/games/zerov-vexon --version | grep -qx "zerov-vexon $version" || fail "the installed game does not run"
# Its video encoder module, loaded only for --video, from where the package put it.
video_out=$(cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$tmp/home" timeout 120 \
            /usr/games/zerov-vexon --replay "$replay" --video "$tmp/installed.webm" --video-size 128x96 2>"$tmp/video.err")
grep -qE '^ok [0-9]+ [0-9]+ [0-9]+$' <<<"$video_out" && [ -s "$tmp/installed.webm" ] ||
  fail "the installed game makes no video: '$video_out' $(cat "$tmp/video.err")"

# Remove keeps the data, the configuration and the user; purge takes them.
dpkg --remove zerov-scores zerov-vexon >"$tmp/dpkg.log" 2>&1 || { fail "dpkg --remove:"; cat "$tmp/dpkg.log"; }
[ -e /usr/games/zerov-scores ] && fail "dpkg --remove left the server"
[ -f /var/lib/zerov-scores/scores.db ] || fail "dpkg --remove took the scores"
[ -f /etc/default/zerov-scores ] || fail "dpkg --remove took /etc/default/zerov-scores"
getent passwd zerov-scores >/dev/null || fail "dpkg --remove took the user"
dpkg --purge zerov-scores zerov-vexon >"$tmp/dpkg.log" 2>&1 || { fail "dpkg --purge:"; cat "$tmp/dpkg.log"; }
[ -e /var/lib/zerov-scores ] && fail "purging left /var/lib/zerov-scores"
getent passwd zerov-scores >/dev/null && fail "purging left the user"
getent group zerov-scores >/dev/null && fail "purging left the group"

# Nothing left behind. Other changes on this shared machine meanwhile (someone installing a
# package) are shown, and fail the test only where these packages write.
snapshot >"$tmp/after"
diff "$tmp/before" "$tmp/after" | grep '^[<>]' >"$tmp/changed"
mine='zerov|^[<>] /etc/systemd/|^[<>] /var/lib/systemd/|^[<>] /etc/default/|^[<>] [0-9a-f]{64}  /etc/'
grep -E "$mine" "$tmp/changed" >"$tmp/stray" && { fail "left behind or changed:"; cat "$tmp/stray"; }
grep -vE "$mine" "$tmp/changed" | sed 's/^/note: changed meanwhile, not by this test: /' | head -20

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: installed, run in the unit's sandbox (replay verified), reinstalled, removed and purged without a trace"
