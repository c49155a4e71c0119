// interface.h - the bridge's side of SocketCAN: one raw socket bound to
// IFNAME, which must exist, be a virtual CAN interface (vcan, vxcan: a
// bridge to one on a bus would put the bus's frames back onto it) and be
// up or down (its link state is the bus's: the bridge takes the controller
// off the bus while it is down), and what the bridge asks of it while it
// runs.
#ifndef TAVREN_CAN_INTERFACE_H
#define TAVREN_CAN_INTERFACE_H

// Receive and send buffer asked for the socket, bytes: room for bursts
// from IFNAME while the bridge is busy. Beyond net.core.rmem_max only with
// CAP_NET_ADMIN; without it the kernel caps the size there.
constexpr int INTERFACE_SOCKET_BUFFER = 1 << 20;

struct can_interface {
	const char *name;
	int index;
	int sock;
	int rcvbuf;  // receive buffer the kernel granted, bytes
	bool up;     // up when the socket was opened
};

// The step of interface_open that failed.
enum interface_error {
	INTERFACE_OK = 0,
	INTERFACE_NAME_TOO_LONG,  // longer than IFNAMSIZ - 1
	INTERFACE_NO_SOCKET,      // no CAN raw socket (errno)
	INTERFACE_MISSING,        // no interface of that name
	INTERFACE_NOT_CAN,        // not of the CAN type
	INTERFACE_KIND_UNKNOWN,   // its link kind not to be had (errno)
	INTERFACE_NOT_VIRTUAL,    // a CAN interface, but not vcan or vxcan
	INTERFACE_SETUP,          // the socket's error filter refused (errno)
	INTERFACE_BIND,           // the socket not bound to it (errno)
};

// Whether kind (rtnetlink's IFLA_INFO_KIND) is that of a virtual CAN
// interface: "vcan" or "vxcan".
bool interface_kind_virtual(const char *kind);

// Opens the raw socket on itf->name and fills itf's other fields. The
// socket takes CAN FD and error frames too, so that the bridge counts
// them when it drops them; the bridge's own frames never come back on it
// (no CAN_RAW_RECV_OWN_MSGS). On failure nothing is left open and errno
// tells why where the step says so.
interface_error interface_open(can_interface *itf);

// Sets the interface up or down (SIOCSIFFLAGS, which takes CAP_NET_ADMIN).
// 0, or -1 with errno set (EPERM without the capability).
int interface_set_up(const can_interface *itf, bool up);

// Whether the interface is still there and up (1), there and down (0), or
// gone (-1), asked on the bridge's own socket: the service may open no
// other.
int interface_state(const can_interface *itf);

// The error pending on the socket (SO_ERROR), EIO when it names none.
int interface_socket_error(const can_interface *itf);

// Frames the kernel dropped from the socket's receive queue because it was
// full, before the bridge could read them.
unsigned long interface_kernel_drops(const can_interface *itf);

#endif
