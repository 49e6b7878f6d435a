#!/usr/bin/env bash
# with_postgresql.sh COMMAND...: runs COMMAND with KM17_TEST_PG_URL naming a database on a
# throwaway PostgreSQL cluster in a temporary folder (a local socket only, no TCP port), and
# KM17_TEST_PG_STOP / KM17_TEST_PG_START to stop and restart it. The cluster is stopped and
# removed at the end, also when the command fails.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "with_postgresql: the postgresql server package is not installed" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/km17-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root.
  user=postgres
  id -u "$user" >/dev/null 2>&1 || user=nobody
  chown "$user" "$dir"
  as=(runuser -u "$user" --)
fi

pg_ctl_start="${as[*]} $bin/pg_ctl -D $dir/data -l $dir/log -w -t 30 -o \"-k $dir -c listen_addresses= -c fsync=off\" start"
pg_ctl_stop="${as[*]} $bin/pg_ctl -D $dir/data -m immediate -w -t 30 stop"

cleanup() {
  sh -c "$pg_ctl_stop" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

"${as[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --no-sync >/dev/null
sh -c "$pg_ctl_start" >/dev/null
"${as[@]}" "$bin/createdb" -h "$dir" -U postgres km17fleet

export KM17_TEST_PG_URL="postgresql://postgres@localhost/km17fleet?host=$dir"
export KM17_TEST_PG_STOP="$pg_ctl_stop"
export KM17_TEST_PG_START="$pg_ctl_start"
"$@"
