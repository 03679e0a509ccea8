# Empty compiler generated dependencies file for korvessa_scenes.
# This may be replaced when dependencies are built.
