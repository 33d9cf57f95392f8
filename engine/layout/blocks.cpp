// blocks.cpp - not written yet.
