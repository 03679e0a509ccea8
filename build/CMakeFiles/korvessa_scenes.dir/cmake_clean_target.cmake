file(REMOVE_RECURSE
  "libkorvessa_scenes.a"
)
