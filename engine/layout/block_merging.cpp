// block_merging.cpp - not written yet.
