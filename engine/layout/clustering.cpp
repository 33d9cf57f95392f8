// clustering.cpp - not written yet.
