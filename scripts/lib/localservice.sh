# Sourced by scripts that start the built stand-in of the service with
# "--port 0" (a free port) and its output in a file:
#   port="$(vk_service_port FILE)" || { cat FILE; exit 1; }
# prints the port once the stand-in names it in FILE; fails after 10 s.

vk_service_port() {
  local port="" _
  for _ in $(seq 1 100); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" | head -n1)"
    if [ -n "$port" ]; then
      printf '%s\n' "$port"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
