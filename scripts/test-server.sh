#!/usr/bin/env bash
# Starts or stops the private MariaDB server of the tests: its own data folder in a temporary folder, a socket
# and a loopback port, the general query log on a private file, and a private odbcinst.ini that registers
# Debian's MariaDB ODBC driver under the names the program looks for.
#   test-server.sh start DIR   -> writes DIR/env (variables to source)
#   test-server.sh stop DIR
set -euo pipefail
cmd=$1
dir=$2

if [ "$cmd" = stop ]; then
  if [ -f "$dir/mysqld.pid" ]; then
    pid=$(cat "$dir/mysqld.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  exit 0
fi

mkdir -p "$dir/data" "$dir/odbc"
user_opt=()
[ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" --auth-root-authentication-method=normal \
  --skip-test-db >"$dir/install.log" 2>&1

# A free loopback port.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/mysqld.sock" --port="$port" \
  --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" --log-error="$dir/mysqld.err" \
  --general-log=1 --general-log-file="$dir/general.log" --log-bin="$dir/data/binlog" --server-id=1 \
  --innodb-buffer-pool-size=64M --skip-name-resolve >/dev/null 2>&1 &

for _ in $(seq 1 300); do
  mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 && break
  sleep 0.1
done
mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null

password="velquor-test-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER 'velquor'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'velquor'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'velquor'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'velquor'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL

driver=$(ls /usr/lib/*/odbc/libmaodbc.so 2>/dev/null | head -n 1)
{
  for name in "MariaDB Unicode" "MySQL ODBC 8.0 Unicode Driver"; do
    printf '[%s]\nDescription=MariaDB Connector/ODBC\nDriver=%s\nThreading=0\n\n' "$name" "$driver"
  done
} >"$dir/odbc/odbcinst.ini"
: >"$dir/odbc/odbc.ini"

cat >"$dir/env" <<ENV
export ODBCSYSINI="$dir/odbc"
export ODBCINSTINI=odbcinst.ini
export VELQUOR_TEST_DB_HOST=127.0.0.1
export VELQUOR_TEST_DB_PORT=$port
export VELQUOR_TEST_DB_SOCKET="$dir/mysqld.sock"
export VELQUOR_TEST_DB_USER=velquor
export VELQUOR_TEST_DB_PASSWORD=$password
export VELQUOR_TEST_DB_DATADIR="$dir/data"
export VELQUOR_TEST_DB_GENERAL_LOG="$dir/general.log"
ENV
