// detection.cpp - not written yet.
