#!/usr/bin/env bash
# Checks the syntax of udev rule files: every rule is a comma-separated list of KEY[{attr}]OP"value"
# with a key udev knows and an operator the key allows.
# Uses `udevadm verify` instead where this udev has it. Usage: check-udev-rules.sh FILE...
set -euo pipefail
if udevadm verify --help >/dev/null 2>&1; then
  exec udevadm verify "$@"
fi
match_keys='ACTION|DEVPATH|KERNEL|KERNELS|SUBSYSTEM|SUBSYSTEMS|DRIVER|DRIVERS|ATTRS|TAGS|TEST|RESULT|CONST'
both_keys='ATTR|SYSCTL|ENV|TAG|NAME|SYMLINK|PROGRAM'
assign_keys='OWNER|GROUP|MODE|SECLABEL|RUN|LABEL|GOTO|IMPORT|OPTIONS'
with_attr='ATTR|ATTRS|SYSCTL|ENV|TEST|RUN|IMPORT|SECLABEL|CONST'
value='"([^"\\]|\\.)*"'
pair="^[[:space:]]*([A-Z]+)(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*($value)[[:space:]]*(,|$)"
errors=0
fail() { echo "$1:$2: $3" >&2; errors=$((errors + 1)); }

check_rule() {  # file, line number, rule text
  local rest=$3 key attr op
  while [[ -n ${rest//[[:space:]]/} ]]; do
    [[ $rest =~ $pair ]] || { fail "$1" "$2" "not KEY==\"value\" at: $rest"; return; }
    key=${BASH_REMATCH[1]} attr=${BASH_REMATCH[2]} op=${BASH_REMATCH[3]}
    rest=${rest:${#BASH_REMATCH[0]}}
    if [[ ! $key =~ ^($match_keys|$both_keys|$assign_keys)$ ]]; then
      fail "$1" "$2" "unknown key $key"
    elif [[ $key =~ ^($match_keys)$ && ! $op =~ ^(==|!=)$ ]]; then
      fail "$1" "$2" "$key only compares (== or !=), not $op"
    elif [[ $key =~ ^($assign_keys)$ && $op =~ ^(==|!=)$ ]]; then
      fail "$1" "$2" "$key only assigns, not $op"
    elif [[ -n $attr && ! $key =~ ^($with_attr)$ ]]; then
      fail "$1" "$2" "$key takes no {attribute}"
    fi
  done
}

for file in "$@"; do
  number=0 rule='' first=0
  while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    [[ -z $rule ]] && first=$number
    if [[ $line == *\\ ]]; then rule+=${line%\\}; continue; fi
    rule+=$line
    [[ $rule =~ ^[[:space:]]*(#|$) ]] || check_rule "$file" "$first" "$rule"
    rule=''
  done <"$file"
done
[ "$errors" -eq 0 ] || { echo "$errors error(s) in udev rules" >&2; exit 1; }
echo "udev rules parsed: $*"
