#!/usr/bin/env bash
# Checks the machine code of an aarch64 build:
#   check_arm_code.sh OBJDUMP LIBRARY [BINARY...]
# - no instruction anywhere in LIBRARY or the BINARYs fuses a multiply and an
#   add (fmadd, fmsub, fnmadd, fnmsub, fmla, fmls): every frame is defined by
#   separately rounded operations;
# - the portable lane evaluation in LIBRARY runs on NEON vectors: its square
#   roots, comparisons, conversions, multiplies and adds are four-lane ones.
set -euo pipefail
objdump=$1
shift
status=0
for binary in "$@"; do
  found=$("$objdump" -d --no-show-raw-insn "$binary" | grep -E $'\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t' || true)
  if [ -n "$found" ]; then
    echo "$binary: fused multiply-add instructions:" >&2
    echo "$found" | head -20 >&2
    status=1
  fi
done

# The functions of the portable lanes (namespace mirol::portable).
lanes=$("$objdump" -d -C --no-show-raw-insn "$1" |
        awk '/^[0-9a-f]+ <.*>:$/ { inside = index($0, "mirol::portable::") > 0 } inside')
if [ -z "$lanes" ]; then
  echo "$1: no functions of the portable lanes found" >&2
  exit 1
fi
for op in fsqrt fcmgt cmgt cmeq fcvtzs scvtf fmul fadd fsub; do
  if ! grep -qE $'\t'"$op"$'\tv[0-9]+\\.4s' <<<"$lanes"; then
    echo "$1: no four-lane $op in the portable lanes" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no fused multiply-adds; the portable lanes use NEON"
exit "$status"
