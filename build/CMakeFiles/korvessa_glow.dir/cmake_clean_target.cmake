file(REMOVE_RECURSE
  "libkorvessa_glow.a"
)
