// layout_analysis.cpp - not written yet.
