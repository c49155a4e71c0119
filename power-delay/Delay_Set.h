/*
 * Delay_Set.h - Delay ON / Delay OFF fields of the board's delay register.
 *
 * The board keeps both power-delay settings in one CMOS byte, register 0x47
 * (the delay register). The two fields interleave:
 *
 *   bit 7      Delay ON  enable (1 when a Delay ON time is chosen)
 *   bit 6      Delay OFF enable (1 when a Delay OFF time is chosen)
 *   bits 5-3   Delay ON  time index 0-7
 *   bits 2-0   Delay OFF time index 0-7
 *
 * so the Delay ON field is the bit set 0xB8 and the Delay OFF field 0x47.
 *
 * DelayON_Set and DelayOFF_Set take a selection character, '0' to '8' (a
 * character, not the number 0 to 8). '0' clears the field; 'n' (1 to 8) sets
 * the field's enable bit and puts n - 1 into its index:
 *
 *   selection  Delay ON time  Delay ON code  Delay OFF code
 *   '0'        0 sec          0x00           0x00
 *   '1'        10 sec         0x80           0x40
 *   '2'        30 sec         0x88           0x41
 *   '3'        1 min          0x90           0x42
 *   '4'        5 min          0x98           0x43
 *   '5'        10 min         0xA0           0x44
 *   '6'        15 min         0xA8           0x45
 *   '7'        30 min         0xB0           0x46
 *   '8'        1 hour         0xB8           0x47
 *
 * Each of them opens the port-access device "/dev/TAVREN_IO" (O_RDWR); what
 * opens there must be a character device, anything else (a regular file, a
 * FIFO) is closed again at once and counts as a device that cannot be
 * opened. By the device's byte-port convention (one byte per call, the
 * first of the buffer; the length argument is the I/O port) each performs
 * exactly three transfers:
 *
 *   1. write 0x47 with port 0x70 (CMOS index port: select the register)
 *   2. read one byte with port 0x71 (CMOS data port) into a zeroed buffer
 *   3. write (current AND keep) OR code with port 0x71
 *
 * where keep is the other field (0x47 for Delay ON, 0xB8 for Delay OFF), so
 * the other field stays exactly as read. The device is then closed. A
 * transfer has failed only when it returns a negative value; the device may
 * answer 0 or 1 on success.
 *
 * The read must store exactly the first byte of the buffer. The rest of the
 * buffer is prefilled with a guard byte that must still be there after the
 * read; and when the first byte is still 0 afterwards, the read is made once
 * more (2b) into a first byte prefilled with 0xFF, which must come back 0.
 * So a register holding 0 costs one transfer more; a device that stores
 * nothing (a null device) or more than one byte (a zero or random device)
 * is told from the port-access device.
 *
 * Results and messages (each message is one line on standard output,
 * nothing ever goes to standard error):
 *
 *   0   the new value has been written; nothing is printed.
 *   -1  the device cannot be opened, or is not a character device:
 *       "TAVREN_IO driver cannot be opened."; no transfer is made.
 *   -1  the selection is not '0' to '8': "The number of you select is
 *       wrong, please execute this program again."; the register has been
 *       selected and read (transfers 1 and 2) but is not written; the device
 *       is closed.
 *   -1  a transfer failed: "TAVREN_IO driver transfer failed."; the
 *       remaining transfers are not made, so no value computed from a failed
 *       select or read is ever written; the device is closed.
 *   -1  a read stored nothing or more than its byte: "TAVREN_IO driver is
 *       not a port-access device."; nothing is written after it, the
 *       device is closed.
 *
 * DelayON_Change and DelayOFF_Change are DelayON_Set and DelayOFF_Set that
 * also hand back, on success, the value written in transfer 3 (*written is
 * left as it was on failure): a caller that reads the register back can
 * tell a change that did not take without another transfer.
 *
 * Delay_Get reads the register by the same convention without changing it:
 * open, transfers 1 and 2 only (select, then read into a zeroed buffer,
 * and 2b for a 0), close; four device calls (five for a 0), never a write
 * to the data port. It returns 0 with the register's value in *value, or -1
 * with one of the failure messages above and *value left as it was.
 *
 * The functions keep no state between calls. They take no lock: they assume
 * no other program uses the CMOS index port while they run.
 */
#ifndef DELAY_SET_H
#define DELAY_SET_H

/* The port-access device and the CMOS ports behind it. */
#define DELAY_DEVICE_PATH "/dev/TAVREN_IO"
#define DELAY_INDEX_PORT 0x70 /* CMOS index port: selects a register */
#define DELAY_DATA_PORT 0x71  /* CMOS data port */
#define DELAY_REGISTER 0x47   /* the delay register */

/* The register's layout: each field is an enable bit and a 3-bit index. */
#define DELAY_ON_FIELD 0xB8 /* bits 7 and 5-3 */
#define DELAY_ON_ENABLE 0x80
#define DELAY_ON_SHIFT 3
#define DELAY_OFF_FIELD 0x47 /* bits 6 and 2-0 */
#define DELAY_OFF_ENABLE 0x40
#define DELAY_OFF_SHIFT 0
#define DELAY_INDEX_MASK 0x07 /* an index, shifted down */

#define DELAY_SELECTIONS 9 /* '0' to '8' */

/* The Delay ON times by selection, as the menu words them (an array
 * initializer). */
#define DELAY_ON_TIMES                                                         \
	{                                                                      \
		"0 sec", "10 sec", "30 sec", "1 min", "5 min", "10 min",       \
			"15 min", "30 min", "1 hour"                           \
	}

/* The messages, as above, letter for letter (the wording, "The number of
 * you select", is part of the interface: do not correct it). */
#define DELAY_OPEN_FAILED "TAVREN_IO driver cannot be opened."
#define DELAY_TRANSFER_FAILED "TAVREN_IO driver transfer failed."
#define DELAY_NOT_PORT_DEVICE "TAVREN_IO driver is not a port-access device."
#define DELAY_WRONG_SELECTION                                                  \
	"The number of you select is wrong, please execute this program again."

#ifdef __cplusplus
extern "C" {
#endif

/* The two names, mixed case and all, are the unit's interface: kept so. */

/* Sets the Delay ON field of the delay register; keeps the Delay OFF field. */
int DelayON_Set(char selection);

/* Sets the Delay OFF field of the delay register; keeps the Delay ON field. */
int DelayOFF_Set(char selection);

/* As DelayON_Set / DelayOFF_Set; on success the value written is stored in
 * *written (which must not be NULL). */
int DelayON_Change(char selection, unsigned char *written);
int DelayOFF_Change(char selection, unsigned char *written);

/* Reads the delay register into *value (which must not be NULL). */
int Delay_Get(unsigned char *value);

#ifdef __cplusplus
}
#endif

#endif /* DELAY_SET_H */
