# Empty dependencies file for korvessa_platform.
# This may be replaced when dependencies are built.
