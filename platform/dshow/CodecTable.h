#pragma once
// The formats this layer names, in one table: for each, the caps it matches,
// its media type, the format tag or FourCC its format block carries, the
// parser an unframed stream of it needs before a decoder, and the preference
// list of the validator's client it selects. The media-type mapping, the
// demultiplexers' parser choice and the preference lists' subtypes are all
// read from here.

#include <gst/gst.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dshow/MediaType.h"

struct CodecRow {
  // Media name of the caps structure; null for a format no GStreamer element
  // delivers, which only names a subtype of a preference list.
  const char* caps;
  const char* field;  // a field the structure must hold, or null
  // Its value as text (a number, "true"/"false" or a string); null: the tag.
  const char* value;
  GUID major;
  GUID subtype;
  // Video: the biCompression FourCC (0 for uncompressed RGB); audio: wFormatTag.
  uint32_t tag;
  // Uncompressed video: bits per pixel.
  uint16_t bitCount;
  // The parser an unframed stream needs before a decoder, or null.
  const char* parser;
  // The client's preference-list code the subtype selects, or 0 for none.
  uint32_t list;
  // Uncompressed (pictures or samples): a stream of it needs no decoder.
  bool raw = false;
};

std::span<const CodecRow> CodecTable();

// The first row `structure` matches, or null.
const CodecRow* FindCodecRow(const GstStructure* structure);
// The first row of the media type, or null.
const CodecRow* FindCodecRow(const GUID& major, const GUID& subtype);
// Whether media of the type are uncompressed, so that a stream of it goes to
// the renderers where no listed decoder takes it: the type's row says so,
// and media the table does not name are when their caps are of an
// uncompressed row's media name (10-bit 4:2:2 video, say).
bool IsUncompressed(const GUID& major, const GUID& subtype);
// The caps of a row that has them (a new reference): its media name with its field.
GstCaps* CodecRowCaps(const CodecRow& row);

// The subtype of media the table does not name: that of their FourCC where
// they have one, else derived from the caps text (the same in every
// process). The caps text is remembered for UnnamedMediaName.
GUID UnnamedSubtype(std::string_view caps, uint32_t fourcc);
// The caps text behind such a subtype, or empty.
std::string UnnamedMediaName(const GUID& subtype);
// The format of a media type for people: its caps as the table names them,
// else the caps text behind it, else the subtype.
std::string MediaTypeName(const AM_MEDIA_TYPE& type);
