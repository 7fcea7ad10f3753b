#!/usr/bin/env bash
# Lets only the controllers reach quelt's command port, TCP 10080. It loads an nftables table of its
# own, "inet quelt", that accepts the port from the addresses and networks given and from loopback,
# and drops it from everyone else. No other table or rule of the machine is touched.
#
#   allow-controllers.sh ADDRESS...   load the table with these controllers; run again, it replaces the list
#   allow-controllers.sh --show       print the table
#   allow-controllers.sh --off        remove the table
#
# An ADDRESS is an IPv4 or IPv6 address or network: 192.0.2.10, 198.51.100.0/24, 2001:db8::/64; an
# IPv4-mapped one (::ffff:192.0.2.10, ::ffff:198.51.100.0/120) is taken as the IPv4 address it maps.
# Every argument is checked before anything is loaded, and the table is replaced in one nft
# transaction, so the port is never open or closed in between. Needs root.
# Exits 0 when done, 1 when nft failed, 2 on a wrong argument (then nothing was changed).
set -euo pipefail

readonly table="inet quelt" port=10080
me=${0##*/}
PATH=$PATH:/usr/sbin:/sbin

usage() {
  echo "usage: $me ADDRESS... | --show | --off" >&2
  echo "  ADDRESS: an IPv4 or IPv6 address or network, as 192.0.2.10, 198.51.100.0/24, 2001:db8::/64" >&2
  exit 2
}

refuse() {
  echo "$me: $*; nothing was changed" >&2
  exit 2
}

# An IPv4 address in dotted decimal, each number 0-255 without leading zeros (which some readers take
# as octal). Sets ipv4_value to its 32-bit number.
parse_ipv4() {
  local part value=0
  [[ $1 =~ ^(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})$ ]] || return 1
  for part in "${BASH_REMATCH[@]:1}"; do
    ((part <= 255)) || return 1
    value=$((value << 8 | part))
  done
  ipv4_value=$value
}

# An IPv6 address in any of its text forms: eight groups, "::" for a run of zero groups, and an IPv4
# address in place of the last two groups. No zone (%eth0). Sets ipv6_groups to its eight numbers.
# Checked without a subshell, since a list may hold a thousand addresses.
parse_ipv6() {
  local text=$1 group head tail IFS=:
  local -r groups='([0-9A-Fa-f]{1,4}(:[0-9A-Fa-f]{1,4})*)?'
  local -a front=() back=()
  [[ $text == *:* ]] || return 1
  if [[ $text == *.* ]]; then
    parse_ipv4 "${text##*:}" || return 1
    printf -v text '%s:%x:%x' "${text%:*}" $((ipv4_value >> 16)) $((ipv4_value & 0xffff))
  fi
  # The splits below see only hexadecimal digits and colons, checked first.
  if [[ $text == *::* ]]; then
    head=${text%%::*} tail=${text#*::}
    [[ $head =~ ^$groups$ && $tail =~ ^$groups$ ]] || return 1
    front=($head) back=($tail)
    ((${#front[@]} + ${#back[@]} <= 7)) || return 1
    while ((${#front[@]} + ${#back[@]} < 8)); do front+=(0); done
  else
    [[ $text =~ ^[0-9A-Fa-f]{1,4}(:[0-9A-Fa-f]{1,4}){7}$ ]] || return 1
    front=($text)
  fi
  ipv6_groups=()
  for group in "${front[@]}" "${back[@]}"; do ipv6_groups+=($((16#$group))); done
}

# Sets ipv4_text to a 32-bit number in dotted decimal.
format_ipv4() {
  printf -v ipv4_text '%d.%d.%d.%d' $(($1 >> 24)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255))
}

# Adds the IPv4 network of ipv4_value and prefix length $2 (at most 32) to controllers4 as $3, or
# refuses argument $1 when host bits are set, naming the network as the argument did: $4 before it
# ("::ffff:" for a mapped one) and $5 added to its length.
take_ipv4() {
  local bits=$(((0xffffffff << (32 - $2)) & 0xffffffff))
  if ((ipv4_value & ~bits & 0xffffffff)); then
    format_ipv4 $((ipv4_value & bits))
    refuse "\"$1\" has host bits set; the network is $4$ipv4_text/$(($2 + $5))"
  fi
  controllers4+=("$3")
}

# Checks one argument and adds it to controllers4 or controllers6, or refuses it. A network must
# name its first address (no host bits), so that the list says what it lets in.
take_address() {
  local argument=$1 address=${1%/*} length=""
  [[ $argument == */* ]] && length=${argument##*/}
  if [[ -n $length || $argument == */ ]] && ! [[ $length =~ ^(0|[1-9][0-9]{0,2})$ ]]; then
    refuse "\"$argument\": the prefix length after / must be a decimal number"
  fi
  if parse_ipv4 "$address"; then
    length=${length:-32}
    ((length <= 32)) || refuse "\"$argument\": an IPv4 prefix length is at most 32"
    take_ipv4 "$argument" "$length" "$argument" "" 0
  elif parse_ipv6 "$address"; then
    length=${length:-128}
    ((length <= 128)) || refuse "\"$argument\": an IPv6 prefix length is at most 128"
    # An IPv4-mapped address (::ffff:a.b.c.d) is how a program on a dual-stack socket shows an IPv4
    # peer; on the wire that peer is IPv4, so it belongs in the IPv4 set.
    if ((length >= 96)) && [[ ${ipv6_groups[*]:0:6} == "0 0 0 0 0 65535" ]]; then
      ipv4_value=$((ipv6_groups[6] << 16 | ipv6_groups[7]))
      length=$((length - 96))
      format_ipv4 $ipv4_value
      ((length == 32)) || ipv4_text+="/$length"
      take_ipv4 "$argument" "$length" "$ipv4_text" "::ffff:" 96
      return
    fi
    # The groups past the prefix, and the bits of the group it ends in, must be zero.
    local full=$((length / 16)) rest=$((length % 16)) i host=0
    for ((i = full; i < 8; i++)); do
      ((ipv6_groups[i] & (i == full ? 0xffff >> rest : 0xffff))) && host=1
    done
    if ((host)); then
      local network=() hex bits
      for i in "${!ipv6_groups[@]}"; do
        bits=$((i < full ? 0xffff : i == full ? 0xffff << (16 - rest) & 0xffff : 0))
        printf -v hex '%x' $((ipv6_groups[i] & bits))
        network+=("$hex")
      done
      refuse "\"$argument\" has host bits set; the network is $(IFS=:; echo "${network[*]}")/$length"
    fi
    # Given to nft in hexadecimal groups: its parser takes an IPv4 tail only in the mapped form.
    local hex_groups
    printf -v hex_groups '%x:' "${ipv6_groups[@]}"
    hex_groups=${hex_groups%:}
    [[ $argument == */* ]] && hex_groups+="/$length"
    controllers6+=("$hex_groups")
  else
    refuse "\"$argument\" is no IPv4 or IPv6 address or network"
  fi
}

# One set of the table: its family (4 or 6) and its elements.
set_text() {
  local family=$1 joined
  shift
  echo "  set controllers$family {"
  echo "    type ipv${family}_addr; flags interval; auto-merge"
  if [ $# -gt 0 ]; then
    joined=$(printf ', %s' "$@")
    echo "    elements = { ${joined:2} }"
  fi
  echo "  }"
}

# The whole table as one nft transaction. Adding the table first makes the deletion succeed when
# there was none; the deletion removes only this table, with its old list.
table_text() {
  echo "table $table"
  echo "delete table $table"
  echo "table $table {"
  set_text 4 "${controllers4[@]}"
  set_text 6 "${controllers6[@]}"
  cat <<EOF
  chain input {
    type filter hook input priority filter; policy accept;
    tcp dport $port iif "lo" accept
    tcp dport $port ip saddr @controllers4 accept
    tcp dport $port ip6 saddr @controllers6 accept
    tcp dport $port counter drop
  }
}
EOF
}

run_nft() {
  command -v nft >/dev/null || { echo "$me: nft is not installed (apt install nftables)" >&2; exit 1; }
  nft "$@" || { echo "$me: nft failed (it needs root); the firewall was not changed" >&2; exit 1; }
}

[ $# -gt 0 ] || usage
case $1 in
  --show)
    [ $# -eq 1 ] || usage
    tables=$(run_nft list tables)
    if grep -qx "table $table" <<<"$tables"; then
      run_nft list table $table
    else
      echo "$me: no table $table is loaded: port $port is not limited by this script"
    fi
    ;;
  --off)
    [ $# -eq 1 ] || usage
    printf 'table %s\ndelete table %s\n' "$table" "$table" | run_nft -f -
    echo "$me: table $table removed"
    ;;
  -*) usage ;;
  *)
    controllers4=() controllers6=()
    for argument in "$@"; do take_address "$argument"; done
    table_text | run_nft -f -
    echo "$me: port $port accepts loopback and $*; everyone else is dropped"
    ;;
esac
