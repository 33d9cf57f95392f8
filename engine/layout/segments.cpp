// segments.cpp - not written yet.
