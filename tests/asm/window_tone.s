; The input display with a steady pulse-1 tone, for the window's sound tests.
WITH_TONE = 1
.include "window_input.s"
