# Empty dependencies file for korvessa_test_support.
# This may be replaced when dependencies are built.
