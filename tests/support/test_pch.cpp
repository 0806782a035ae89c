// The object the precompiled test headers are made beside; it compiles to nothing.
