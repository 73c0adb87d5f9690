# The secrets built into the program, in one place: the program reads them
# through BuiltInKeys (generated from BuiltInKeys.cpp.in), and the build
# enciphers the common-strings resource with the same key and IV. Each can be
# replaced at run time through the environment variable named in
# BuiltInKeys.h.

# 32 characters, shared with the service.
set(PLIMO_BUILTIN_APP_KEY "wgE2z30dx3YAubFguTzspNMsFyiRlcPE")
# AES-192: 24 characters of key, 16 of initialisation vector.
set(PLIMO_COMMON_STRINGS_KEY "Qm7vTz2LcR9pXw4KbN8sHd3F")
set(PLIMO_COMMON_STRINGS_IV "j5Ge8Ua1Yq6Wn0Ls")
# AES-256 of the "user" field of the configuration request: 32 characters of
# key and 16 of initialisation vector, lower-case hexadecimal digits used as
# they stand, shared with the configuration service.
set(PLIMO_CONFIG_USER_KEY "7901a2ea508ff4ed627cf9e00bb4f268")
set(PLIMO_CONFIG_USER_IV "7135e78c63dfe221")
