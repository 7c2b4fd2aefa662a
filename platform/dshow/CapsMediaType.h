#pragma once
// Translation between GStreamer caps and media types: major type, subtype
// and format block (VIDEOINFOHEADER for video, WAVEFORMATEX for audio).

#include <gst/gst.h>

#include <vector>

#include "platform/dshow/MediaType.h"

// One caps structure as a media type, from the codec table's row for it;
// media the table does not name get a type of their kind built from the
// caps (CapsMediaType.cpp), so that no stream goes without one.
AM_MEDIA_TYPE CapsStructureToMediaType(const GstStructure* structure);

// One media type per structure of `caps` (none for ANY), each for the
// caller to free.
std::vector<AM_MEDIA_TYPE> MediaTypesOf(GstCaps* caps);

// The media type of the first structure; MEDIATYPE_NULL for ANY or empty caps.
AM_MEDIA_TYPE FirstMediaType(GstCaps* caps);

// Whether the first structure of `caps` has the media name `name`.
bool CapsNamed(GstCaps* caps, const char* name);

// The media type as caps (a new reference), or null when it has no GStreamer form.
GstCaps* MediaTypeToCaps(const AM_MEDIA_TYPE& type);
