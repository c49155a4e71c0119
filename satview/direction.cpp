/*
 * direction.cpp - compass letter of an NMEA hemisphere / direction field.
 */
#include "satview.h"

extern "C" int nmea_cardinal_direction_parse(const char *value)
{
	if (!value)
		return 0;

	switch (*value) {
	case NMEA_DIRECTION_NORTH:
	case NMEA_DIRECTION_EAST:
	case NMEA_DIRECTION_SOUTH:
	case NMEA_DIRECTION_WEST:
		return *value;
	default:
		return 0;
	}
}
