# Empty dependencies file for korvessa.
# This may be replaced when dependencies are built.
