// line_merging.cpp - not written yet.
