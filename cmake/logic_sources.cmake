# The sources that decide how a game goes, as globs below the source folder: the game shell,
# play, shapes, text, the sounds' registry, replays, the platform's interface, pictures and
# collisions, the headless backend, and the generator of the images the collisions use.
set(ZV_LOGIC_GLOBS
    src/game/*.cpp src/game/*.h src/play/*.cpp src/play/*.h src/render/*.cpp src/render/*.h
    src/text/*.cpp src/text/*.h src/audio/*.cpp src/audio/*.h src/replay/*.cpp src/replay/*.h
    src/platform/*.cpp src/platform/*.h src/platform/pictures/*.cpp src/platform/headless/*.cpp
    src/platform/headless/*.h tools/gen_assets/*.cpp tools/gen_assets/*.h)
set(ZV_LOGIC_EXCLUDE ".*/src/game/(main|check_main)\\.cpp$")
