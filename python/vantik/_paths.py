"""Where the installed library and command are (filled in when installed)."""

# Absolute path of libvantik.so.1, or None to let the loader search for it.
LIBRARY = None
# Absolute path of the `vantik` command, or None to look for it on PATH.
COMMAND = None
