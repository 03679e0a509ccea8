file(REMOVE_RECURSE
  "libkorvessa_demo.a"
)
