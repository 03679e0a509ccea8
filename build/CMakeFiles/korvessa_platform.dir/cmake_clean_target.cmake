file(REMOVE_RECURSE
  "libkorvessa_platform.a"
)
