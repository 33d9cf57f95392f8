// zone_content.cpp - not written yet.
