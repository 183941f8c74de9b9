# Shared by the benchmark scripts (sourced, not run).

server_pid=""
url=""

stop_fake_server() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  true
}

# start_fake_server FAKE SEED LOG: starts the fake server on a free loopback port with the
# seed, waits (up to 30 s: large seeds take a while to load) until it listens, and sets
# server_pid and url. The server is stopped when the script exits.
start_fake_server() {
  local fake=$1 seed=$2 log=$3
  trap stop_fake_server EXIT
  "$fake" --seed "$seed" --port 0 > "$log" &
  server_pid=$!
  for _ in $(seq 600); do
    grep -q '^listening on ' "$log" 2>/dev/null && break
    sleep 0.05
  done
  url=$(sed -n 's/^listening on //p' "$log")
  [[ -n "$url" ]] || { echo "the fake server did not start" >&2; exit 1; }
}
