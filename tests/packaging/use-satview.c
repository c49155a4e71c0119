/* A program built against the installed plug-in with pkg-config: calls
 * the four converters and prints what they gave. */
#define _XOPEN_SOURCE 700
#include <satview.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

int main(void)
{
	char lat[] = "4807.038", dir[] = "W", hms[] = "123519",
	     dmy[] = "230394";
	struct nmea_position pos;
	struct tm t;
	int d;

	memset(&t, 0, sizeof(t));
	if (nmea_position_parse(lat, &pos) != 0)
		return 1;
	d = nmea_cardinal_direction_parse(dir);
	if (nmea_time_parse(hms, &t) != 0 || nmea_date_parse(dmy, &t) != 0)
		return 1;
	printf("4807.038 -> %d deg %.3f min; W -> %c; 123519 -> %02d:%02d:%02d; "
	       "230394 -> %04d-%02d-%02d\n",
	       pos.degrees, pos.minutes, d, t.tm_hour, t.tm_min, t.tm_sec,
	       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
	return 0;
}
