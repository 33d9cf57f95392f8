// neighbour_chains.cpp - not written yet.
