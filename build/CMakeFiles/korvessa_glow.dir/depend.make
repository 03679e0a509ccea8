# Empty dependencies file for korvessa_glow.
# This may be replaced when dependencies are built.
