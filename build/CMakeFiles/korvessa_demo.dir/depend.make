# Empty dependencies file for korvessa_demo.
# This may be replaced when dependencies are built.
