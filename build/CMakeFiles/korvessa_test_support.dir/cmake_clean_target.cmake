file(REMOVE_RECURSE
  "libkorvessa_test_support.a"
)
