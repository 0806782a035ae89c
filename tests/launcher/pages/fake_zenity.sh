#!/bin/sh
# Stands in for zenity: each call answers with the next line of $FAKE_PICKS
# (nothing, a cancel, once the list is used up).
[ -n "$FAKE_PICKS" ] && [ -f "$FAKE_PICKS" ] || exit 1
first=$(head -n 1 "$FAKE_PICKS")
tail -n +2 "$FAKE_PICKS" > "$FAKE_PICKS.next" && mv "$FAKE_PICKS.next" "$FAKE_PICKS"
[ -n "$first" ] && printf '%s\n' "$first"
exit 0
