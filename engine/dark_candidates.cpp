// dark_candidates.cpp - not written yet.
