/*
 * sorvik.h — public interface of libsorvik, the driver library for Kiv USB pulse-energy meters
 * (models Sorvik and Telvan, USB vendor 0x04D8, product 0xFE66).
 *
 * This header is the whole SDK. Link with -lsorvik (pkg-config: sorvik; CMake: find_package(sorvik),
 * target sorvik::sorvik).
 *
 * Model
 * -----
 * A program creates one or more *driver objects* (DLLCreateDeviceDriver), each addressed by an
 * integer handle (8192, 8193, ...; never reused while the library is loaded). A driver object
 * watches the USB HID bus and the library's simulated bus, keeps the list of attached meters
 * (each with a 16-bit key from 4096 upwards), connects to at most one of them and decodes the
 * connected meter's reports into a pulse queue (100000 pulses, the oldest dropped when full) and
 * the status, pulse-counter and service records below. A meter appears in the attached list
 * about one second after it was plugged in (five 200 ms settling ticks), and only once udev has
 * finished initialising it.
 *
 * Handles: every function taking `handle` looks the driver object up first. A handle of 0 names
 * the oldest driver object that still exists. A handle naming nothing gives the result documented
 * as "unknown handle" (0 unless said otherwise) and changes nothing.
 *
 * Ownership: records cross the boundary by copying into memory the caller owns; the library never
 * keeps a caller's pointer. Passing NULL for a pointer the library would write to gives 0 and
 * changes nothing.
 *
 * Threads: every function may be called from any thread. Each driver object has a worker thread
 * of its own (settling tick and device-change passes), and the connected meter has a read thread
 * that decodes its reports; both may change the attached list or the records between two calls.
 * DLLGetKivDeviceList therefore never writes more records than the last DLLGetKivDeviceCount on
 * the same driver object reported. DLLRemoveDeviceDriver, and unloading the library, stop and
 * join every thread the driver object started; do not call them from inside a thread that the
 * library owns (there are no callbacks, so this cannot happen by accident).
 *
 * Notifications
 * -------------
 * A driver object tells its owner about changes through a notification channel: the "window
 * handle" given to DLLSetMessageWndHandle is a file descriptor, the write end of a pipe (or a
 * socket) that the caller created and keeps open. Each notification is one 12-byte record
 * (tSorvikNotification: message id, code, driver handle; little-endian). The library makes the
 * write end non-blocking and never blocks while posting: when the pipe is full, or its reader has
 * gone away, the record is dropped (and SIGPIPE is neither raised nor left pending; the host's
 * signal dispositions are not changed). A notification only says that something changed; read
 * the current state through the functions below. The pulse queue is never affected by a dropped
 * notification.
 *
 * Typical use:
 *   int fds[2]; pipe(fds);
 *   int32_t h = DLLCreateDeviceDriver();
 *   DLLSetMessageWndHandle(h, fds[1]);
 *   DLLSetConnectMode(h, 1);                       // connect the first meter found
 *   for (;;) {                                     // poll(fds[0]) ...
 *     tSorvikNotification n; read(fds[0], &n, sizeof n);
 *     if (n.uiWParam == ncData) { float e[1024]; double t[1024]; uint8_t neg[1024]; int32_t k;
 *       do { k = DLLGetDataFromFifoBatch(h, e, t, neg, 1024); ... } while (k == 1024); }
 *   }
 *   DLLRemoveDeviceDriver(h);
 *
 * Units and times: energies in microjoules; a date-time is a double counting days since
 * 30 December 1899 00:00 in the computer's local time, the fraction being the time of day.
 */
#ifndef SORVIK_H
#define SORVIK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SORVIK_API __attribute__((visibility("default")))
#else
#define SORVIK_API
#endif

#ifdef __cplusplus
#define SORVIK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SORVIK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ------------------------------------------------------------------------------------------ */
/* Constants                                                                                   */
/* ------------------------------------------------------------------------------------------ */

/**
 * Version of this header and of the library built with it: major.minor.release. The library's
 * SONAME carries the major number (libsorvik.so.1); DLLGetVersion reports the same numbers at run
 * time, so a program can tell whether the library it loaded is the one it was compiled against.
 */
#define SORVIK_VERSION_MAJOR 1
#define SORVIK_VERSION_MINOR 3
#define SORVIK_VERSION_RELEASE 0

/** USB identification of a Kiv meter. */
#define SORVIK_VENDOR_ID 0x04D8
#define SORVIK_PRODUCT_ID 0xFE66

/** The code that DLLSetWorkingMode takes to switch the service working mode on. */
#define SORVIK_SERVICE_MODE_CODE 0x4B76A551

/** Size in bytes of an output report buffer for DLLSendBuffer (byte 0 = report id). */
#define SORVIK_OUTPUT_REPORT_SIZE 65

/** Capacity of the pulse queue and of the service queue of a connected meter. */
#define SORVIK_QUEUE_CAPACITY 100000

/** Change bits: what a decoded report or a driver-object event changed (a 16-bit mask). */
typedef uint16_t TChangeMask;
enum {
    chDeviceList = 0x001,    /**< attached list or connection changed               -> ncDeviceList */
    chData = 0x002,          /**< new pulses may be waiting in the pulse queue       -> ncData */
    chStatus = 0x004,        /**< the status record changed                          -> ncStatus */
    chServiceData = 0x008,   /**< a report feeding the service queue arrived         -> ncServiceData */
    chServiceRaw = 0x010,    /**< a raw status byte changed                          -> ncServiceRaw */
    chServiceClock = 0x020,  /**< clock reading; last energy, service word or byte   -> ncServiceClock */
    chServiceBlock = 0x040,  /**< a service block or service value 1 changed         -> ncServiceBlock */
    chServiceValues = 0x080, /**< service values 2..4 or range bits 6-7 changed      -> ncServiceValues */
    chPulseCounter = 0x100,  /**< the pulse-counter record changed                   -> ncPulseCounter */
    chServiceFlags = 0x200   /**< status byte 5 or status bytes 60..62 changed       -> ncServiceFlags */
};

/**
 * Notification codes (the record's uiWParam). For one change mask the notifications are posted in
 * this order: ncDeviceList, ncData, ncStatus, ncPulseCounter, then (service mode only)
 * ncServiceData, ncServiceRaw, ncServiceClock, ncServiceBlock, ncServiceValues, ncServiceFlags.
 */
enum {
    ncDeviceList = 0x1000,
    ncStatus = 0x1010,
    ncPulseCounter = 0x1020,
    ncData = 0x1030,
    ncServiceData = 0x2000,
    ncServiceRaw = 0x2010,
    ncServiceClock = 0x2020,
    ncServiceBlock = 0x2030,
    ncServiceValues = 0x2040,
    ncServiceFlags = 0x2050
};

/** Connect modes for DLLSetConnectMode. */
enum {
    SORVIK_CONNECT_MANUAL = 0,       /**< only DLLKivConnect connects */
    SORVIK_CONNECT_FIRST = 1,        /**< the first attached meter; then becomes 3 */
    SORVIK_CONNECT_LAST_TAG = 2,     /**< the meter whose tag equals the last used tag; then 3 */
    SORVIK_CONNECT_LAST_SERIAL = 3,  /**< the meter whose serial equals the last used serial */
    SORVIK_CONNECT_NOT_REFERENCE = 4 /**< the first meter whose tag is not "REFERENCE" */
};

/* ------------------------------------------------------------------------------------------ */
/* Records (packed, little-endian)                                                             */
/* ------------------------------------------------------------------------------------------ */
#pragma pack(push, 1)

/** 16 8-bit characters: USB serial number, at most 15 characters, zero-terminated and -filled. */
typedef char tSnString[16];
/** 32 bytes: a tag as UTF-8, at most 30 bytes and a zero terminator. */
typedef char tTagString[32];
/** 32 UTF-16 units: a tag, zero-terminated. */
typedef uint16_t tTagWideString[32];

/** One attached meter, 118 bytes. */
typedef struct {
    uint16_t uiHandle;         /**< the meter's key: pass it to DLLKivConnect (from 4096) */
    uint8_t ucConnected;       /**< 1 while this is the driver object's connected meter */
    uint8_t ucMainVersion;     /**< main firmware version */
    uint8_t ucSubVersion;      /**< sub firmware version */
    uint8_t ucHWVersion;       /**< hardware version: 1 Sorvik, 2 Telvan */
    tSnString aucSerialNumber; /**< USB serial number */
    tTagString aucTag;         /**< the meter's tag (user-given name) as UTF-8 */
    tTagWideString auiTagWide; /**< the same tag as UTF-16 */
} tDeviceListElement;

/** The connected meter's status, 12 bytes; all 0 until its first status report. */
typedef struct {
    float fFrequency;    /**< repetition frequency in Hz (tenths; above 10 Hz whole Hz) */
    float fScaleFactor;  /**< the meter's energy scale factor */
    uint8_t ucRange;     /**< range 0..7: 0 = 0..250 nJ, 1 = ..2.5 uJ, 2 = ..25 uJ, 3 = ..250 uJ, 4 = ..500 uJ */
    uint8_t ucAutoRange; /**< 1 while the meter selects its range automatically */
    uint8_t ucModeBits;  /**< 1 when bits 0-1 of status byte 5 are not both zero */
    uint8_t ucAttention; /**< bit 7 of status byte 6; while 1 the library does not set the meter's clock */
} tKivStatus;

/** Shot counts by energy class, lowest class first, 16 bytes; all 0 until the first report. */
typedef struct {
    uint32_t auiCount[4];
} tKivPulseCounter;

/** A service block, 22 bytes (the meter's own data; carried, not interpreted). */
typedef struct {
    float fA;
    float fB;
    float fC;
    float fD;
    uint16_t uiE;
    uint16_t uiF;
    uint16_t uiG;
} tKivServiceBlock;

/** Service item kinds (tKivServiceItem.uiKind). */
enum {
    SORVIK_SERVICE_ITEM_PULSE = 1,          /**< last pulse energy of a pulse-data report */
    SORVIK_SERVICE_ITEM_PULSE_NEGATIVE = 2, /**< as 1, the meter sent the energy negative */
    SORVIK_SERVICE_ITEM_B8 = 3,             /**< copied from a report of type 0xB8 */
    SORVIK_SERVICE_ITEM_BA = 4              /**< eight raw bytes of a report of type 0xBA */
};

/** One item of the service queue, 14 bytes: a kind and 12 bytes that depend on it. */
typedef struct {
    uint16_t uiKind;
    union {
        struct {
            double dDateTime; /**< date-time of the report */
            float fEnergy;    /**< last pulse energy (magnitude), microjoules */
        } tPulse;             /**< kinds 1 and 2 */
        struct {
            uint8_t ucByte;  /**< report byte 1 */
            uint16_t uiWord; /**< report bytes 2..3 */
            uint8_t aucUnused[9];
        } tB8; /**< kind 3 */
        struct {
            uint16_t uiStartIndex; /**< start index of these eight bytes */
            uint8_t aucBytes[8];   /**< eight raw bytes */
            uint8_t aucUnused[2];
        } tBA; /**< kind 4 */
        uint8_t aucRaw[12];
    } u;
} tKivServiceItem;

/** The connected meter's service state, 156 bytes (carried for service tools). */
typedef struct {
    uint8_t ucRawStatus5;          /**< raw status byte 5 (255 before the first status report) */
    uint8_t ucRawRange;            /**< raw range byte (255 before the first) */
    uint8_t ucRawStatus6;          /**< raw status byte 6 (255 before the first) */
    uint8_t ucRawStatus7;          /**< raw status byte 7 (255 before the first) */
    uint8_t ucStatus6Bits01;       /**< bits 0-1 of status byte 6 */
    uint8_t ucStatus6Bit5;         /**< bit 5 of status byte 6 */
    uint8_t ucStatus6Bit6;         /**< bit 6 of status byte 6 */
    double dClock;                 /**< the meter's clock as last reported (date-time) */
    float fLastPulseEnergy;        /**< last pulse energy (magnitude) of a pulse-data report */
    uint16_t uiServiceWord;        /**< service word (reports 0xA0..0xA2) */
    uint8_t ucServiceByte;         /**< service byte (reports 0xA0..0xA2) */
    tKivServiceBlock atBlock[5];   /**< blocks 1..5 (0xA0 first/second, 0xA1/0xA2 first/second, 0xA3) */
    float afValue[4];              /**< service values 1..4 */
    uint8_t ucRangeBits67;         /**< bits 6-7 of the range byte */
    uint8_t aucStatus60to62[3];    /**< status report bytes 60, 61, 62 */
    uint8_t aucStatus5Bits4to7[4]; /**< bits 4, 5, 6, 7 of status byte 5, one byte each */
} tKivServiceState;

/** One notification as read from the notification channel, 12 bytes, little-endian. */
typedef struct {
    uint32_t uiMessage; /**< DLLGetMessageNumber() */
    uint32_t uiWParam;  /**< notification code (ncDeviceList, ncData, ...) */
    int32_t iLParam;    /**< handle of the driver object that posted it */
} tSorvikNotification;

#pragma pack(pop)

SORVIK_STATIC_ASSERT(sizeof(tDeviceListElement) == 118, "tDeviceListElement is 118 bytes");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, ucConnected) == 2, "ucConnected at 2");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, ucMainVersion) == 3, "ucMainVersion at 3");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, ucSubVersion) == 4, "ucSubVersion at 4");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, ucHWVersion) == 5, "ucHWVersion at 5");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, aucSerialNumber) == 6, "aucSerialNumber at 6");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, aucTag) == 22, "aucTag at 22");
SORVIK_STATIC_ASSERT(offsetof(tDeviceListElement, auiTagWide) == 54, "auiTagWide at 54");

SORVIK_STATIC_ASSERT(sizeof(tKivStatus) == 12, "tKivStatus is 12 bytes");
SORVIK_STATIC_ASSERT(offsetof(tKivStatus, fScaleFactor) == 4, "fScaleFactor at 4");
SORVIK_STATIC_ASSERT(offsetof(tKivStatus, ucRange) == 8, "ucRange at 8");
SORVIK_STATIC_ASSERT(offsetof(tKivStatus, ucAutoRange) == 9, "ucAutoRange at 9");
SORVIK_STATIC_ASSERT(offsetof(tKivStatus, ucModeBits) == 10, "ucModeBits at 10");
SORVIK_STATIC_ASSERT(offsetof(tKivStatus, ucAttention) == 11, "ucAttention at 11");

SORVIK_STATIC_ASSERT(sizeof(tKivPulseCounter) == 16, "tKivPulseCounter is 16 bytes");

SORVIK_STATIC_ASSERT(sizeof(tKivServiceBlock) == 22, "tKivServiceBlock is 22 bytes");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, fB) == 4, "fB at 4");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, fC) == 8, "fC at 8");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, fD) == 12, "fD at 12");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, uiE) == 16, "uiE at 16");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, uiF) == 18, "uiF at 18");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceBlock, uiG) == 20, "uiG at 20");

SORVIK_STATIC_ASSERT(sizeof(tKivServiceItem) == 14, "tKivServiceItem is 14 bytes");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tPulse.dDateTime) == 2, "item date-time at 2");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tPulse.fEnergy) == 10, "item energy at 10");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tB8.ucByte) == 2, "item byte at 2");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tB8.uiWord) == 3, "item word at 3");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tBA.uiStartIndex) == 2, "item index at 2");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceItem, u.tBA.aucBytes) == 4, "item bytes at 4");

SORVIK_STATIC_ASSERT(sizeof(tKivServiceState) == 156, "tKivServiceState is 156 bytes");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucRawRange) == 1, "raw range at 1");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucRawStatus6) == 2, "raw status 6 at 2");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucRawStatus7) == 3, "raw status 7 at 3");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucStatus6Bits01) == 4, "status 6 bits 0-1 at 4");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucStatus6Bit5) == 5, "status 6 bit 5 at 5");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucStatus6Bit6) == 6, "status 6 bit 6 at 6");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, dClock) == 7, "clock at 7");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, fLastPulseEnergy) == 15, "last energy at 15");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, uiServiceWord) == 19, "service word at 19");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucServiceByte) == 21, "service byte at 21");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, atBlock) == 22, "blocks at 22");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, afValue) == 132, "values at 132");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, ucRangeBits67) == 148, "range bits 6-7 at 148");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, aucStatus60to62) == 149, "status 60..62 at 149");
SORVIK_STATIC_ASSERT(offsetof(tKivServiceState, aucStatus5Bits4to7) == 152, "status 5 bits at 152");

SORVIK_STATIC_ASSERT(sizeof(tSorvikNotification) == 12, "a notification record is 12 bytes");
SORVIK_STATIC_ASSERT(offsetof(tSorvikNotification, uiWParam) == 4, "wParam at 4");
SORVIK_STATIC_ASSERT(offsetof(tSorvikNotification, iLParam) == 8, "lParam at 8");

/* ------------------------------------------------------------------------------------------ */
/* Driver objects                                                                              */
/* ------------------------------------------------------------------------------------------ */

/**
 * Creates a driver object. It enumerates the bus at once (meters already plugged in start
 * settling) and starts its worker thread. Connect mode 0, no notification channel.
 * Returns its handle: 8192 for the first, then one more for each (never reused).
 * Returns 0 only if the object could not be created (out of memory or threads).
 */
SORVIK_API int32_t DLLCreateDeviceDriver(void);

/**
 * Destroys the driver object: disconnects its meter (its queues are lost), stops and joins its
 * threads and removes it from the handle table. Returns 1, or 0 for an unknown handle.
 */
SORVIK_API int32_t DLLRemoveDeviceDriver(int32_t handle);

/**
 * Connects the attached meter whose key (tDeviceListElement.uiHandle) equals the low 16 bits of
 * `key`. A meter connected before is disconnected first (also when it is the same meter: it is
 * then reconnected with empty queues). Posts ncDeviceList when anything changed.
 * Returns 1 only when the connection was made; 0 otherwise (key 0 or unknown, check-out failed,
 * unknown handle).
 */
SORVIK_API int32_t DLLKivConnect(int32_t handle, int32_t key);

/** Disconnects the connected meter (its queues are lost); posts ncDeviceList.
 *  Returns 1 if a meter was connected, else 0 (also for an unknown handle). */
SORVIK_API int32_t DLLKivDisconnect(int32_t handle);

/** Returns 1 while a meter is connected, else 0 (also for an unknown handle). */
SORVIK_API int32_t DLL_Is_Connected(int32_t handle);

/**
 * Sets the notification channel of the driver object: `fd` is the write end of a pipe or socket
 * owned by the caller, which must keep it open until it sets another (or 0) or removes the driver
 * object. The library sets O_NONBLOCK on it. 0 (or a negative value) stops notifications; so does
 * a descriptor that is not open, or a non-socket that does not read back as non-blocking after
 * that (the library never writes where it could block). The three "new ..." flags below are kept
 * either way. Unknown handle: nothing happens.
 */
SORVIK_API void DLLSetMessageWndHandle(int32_t handle, int32_t fd);

/** The message id carried in every notification record; fixed for the life of the process. */
SORVIK_API uint32_t DLLGetMessageNumber(void);

/**
 * Sets the connect mode (SORVIK_CONNECT_*, 0..4) and tries an automatic connection at once.
 * A mode above 4, taken as an unsigned number (so also any negative mode), is ignored.
 * Unknown handle: nothing happens.
 */
SORVIK_API void DLLSetConnectMode(int32_t handle, int32_t mode);

/** Returns the connect mode 0..4 (0 for an unknown handle). After a successful connection modes
 *  1 and 2 read 3. */
SORVIK_API int32_t DLLGetConnectMode(int32_t handle);

/**
 * Sets the last used serial number (at most 15 characters of `serialNumber`; NULL counts as
 * empty) and tries an automatic connection (connect mode 3 uses it).
 * Returns 1 if that connected a meter, else 0; -1 for an unknown handle.
 */
SORVIK_API int32_t DLLSetLastUsedSN(int32_t handle, const char* serialNumber);

/**
 * Sets the last used tag (at most 31 bytes of the UTF-8 text `tag`; NULL counts as empty) and
 * tries an automatic connection (connect mode 2 compares it with aucTag).
 * Returns 1 if that connected a meter, else 0; -1 for an unknown handle.
 */
SORVIK_API int32_t DLLSetLastUsedTag(int32_t handle, const char* tag);

/** Returns the new-device-list flag (set with every ncDeviceList) and clears it; 0 for an
 *  unknown handle. */
SORVIK_API int32_t DLL_If_NewDeviceListPresent(int32_t handle);

/** Returns the number of attached meters (settled, visible to the application); 0 for an
 *  unknown handle. Remembered as the limit of the next DLLGetKivDeviceList on this object. */
SORVIK_API int32_t DLLGetKivDeviceCount(int32_t handle);

/**
 * Copies the attached meters' records, in list order, into `list`. Writes at most as many records
 * as the last DLLGetKivDeviceCount on this driver object returned (none if it was never called),
 * even when meters were attached since. Returns the number of records written; 0 for an unknown
 * handle or a NULL `list`.
 */
SORVIK_API int32_t DLLGetKivDeviceList(int32_t handle, tDeviceListElement* list);

/** Copies the connected meter's record into `*device`. Returns 1, or 0 and writes nothing when no
 *  meter is connected, for an unknown handle or a NULL pointer. */
SORVIK_API int32_t DLLGetActConnectedDevice(int32_t handle, tDeviceListElement* device);

/** Returns the number of pulses waiting in the pulse queue; 0 when not connected or for an
 *  unknown handle. */
SORVIK_API int32_t DLLGetDataInFifoCount(int32_t handle);

/**
 * Takes the oldest pulse from the pulse queue: its energy in microjoules (magnitude, never
 * negative), its date-time, and a flag that is 1 when the meter sent the energy negative.
 * Returns 1, or 0 with the outputs untouched when the queue is empty, no meter is connected, the
 * handle is unknown or any pointer is NULL (no pulse is taken then).
 *
 * ncData: after one ncData, the next is posted only once the caller has called
 * DLLGetDataFromFifo, DLLGetDataFromFifoBatch or DLLGetDataInFifoCount on this driver object; so
 * a fast meter cannot flood the channel. Drain with DLLGetDataFromFifo until
 * DLLGetDataInFifoCount returns 0, or with DLLGetDataFromFifoBatch (below).
 */
SORVIK_API int32_t DLLGetDataFromFifo(int32_t handle, float* energy, double* dateTime, uint8_t* negative);

/**
 * Takes up to `maxCount` of the oldest pulses from the pulse queue, oldest first, into the
 * caller's arrays: pulse i goes to energies[i] (microjoules, magnitude, never negative),
 * dateTimes[i] (date-time) and negatives[i] (1 when the meter sent the energy negative), exactly
 * as DLLGetDataFromFifo would deliver them one by one. Each array must have room for `maxCount`
 * elements; only the first `result` elements are written.
 * Returns the number of pulses taken, 0..maxCount. Returns 0 and writes nothing when the queue
 * is empty, no meter is connected, the handle is unknown, any pointer is NULL or `maxCount` <= 0.
 *
 * ncData: a call with valid arguments re-arms ncData as DLLGetDataFromFifo does. Drain by
 * calling it until it returns less than `maxCount`: a pulse queued after that call posts a new
 * ncData.
 *
 * Threads: any thread. The pulses are taken under one hold of the queue lock, which the read
 * thread takes to queue pulses; it holds the read thread back only while it copies (never more
 * than SORVIK_QUEUE_CAPACITY pulses, whatever `maxCount`). Concurrent calls on the same driver
 * object each get different pulses, none twice.
 */
SORVIK_API int32_t DLLGetDataFromFifoBatch(int32_t handle, float* energies, double* dateTimes, uint8_t* negatives,
                                           int32_t maxCount);

/**
 * Returns the number of pulses the library has discarded since the meter was connected: those
 * the full pulse queue dropped (oldest first), every entry of a pulse-data report whose block
 * time stamp is invalid, and the entries that a pulse-data report announces but does not hold
 * whole (a report cut short). Saturates at INT32_MAX. 0 when not connected or for an unknown
 * handle.
 */
SORVIK_API int32_t DLLGetDroppedPulseCount(int32_t handle);

/** Returns the new-status flag (set with every ncStatus) and clears it; 0 for an unknown handle. */
SORVIK_API int32_t DLL_If_NewKivStatusPresent(int32_t handle);

/** Copies the connected meter's status into `*status`. Returns 1, or 0 and writes nothing when not
 *  connected, for an unknown handle or a NULL pointer. */
SORVIK_API int32_t DLLGetActKivStatus(int32_t handle, tKivStatus* status);

/** Returns the new-pulse-counter flag (set with every ncPulseCounter) and clears it; 0 for an
 *  unknown handle. */
SORVIK_API int32_t DLL_If_NewKivPulseCounterPresent(int32_t handle);

/** Copies the connected meter's pulse counters into `*counter`. Returns 1, or 0 and writes
 *  nothing when not connected, for an unknown handle or a NULL pointer. */
SORVIK_API int32_t DLLGetActKivPulseCounter(int32_t handle, tKivPulseCounter* counter);

/** Returns the meter's clock as last reported (date-time); 0.0 when not connected, before the
 *  first valid clock reading, or for an unknown handle. */
SORVIK_API double DLLGetActDeviceTime(int32_t handle);

/* ------------------------------------------------------------------------------------------ */
/* Commands: each writes one 65-byte output report to the connected meter.                     */
/* Each returns 1 when the report was written, 0 when no meter is connected, the meter cannot  */
/* be written to, the write failed, or for an unknown handle.                                   */
/* ------------------------------------------------------------------------------------------ */

/**
 * Sends a new tag: the 8-bit characters of `tag` widened one to one to UTF-16, at most 19.
 * On success the driver object's last used tag becomes the first 19 characters. NULL: 0.
 */
SORVIK_API int32_t DLLSendNewTag(int32_t handle, const char* tag);

/**
 * Sends a new tag given as zero-terminated UTF-16 (at most 19 units are sent). On success the last
 * used tag becomes the low bytes of the first 19 units. NULL: 0.
 */
SORVIK_API int32_t DLLSendNewTagWide(int32_t handle, const uint16_t* tag);

/** Sends the range command with the low byte of `range`: 0..4 a fixed range, 8 automatic. */
SORVIK_API int32_t DLLSendNewRange(int32_t handle, int32_t range);

/** Sends the energy scale-factor command. */
SORVIK_API int32_t DLLSendNewEnScaleFactor(int32_t handle, float factor);

/** Sets the meter's clock to `dateTime` (local date-time). */
SORVIK_API int32_t DLLSendNewDeviceTime(int32_t handle, double dateTime);

/**
 * Writes `buffer` (SORVIK_OUTPUT_REPORT_SIZE = 65 bytes) as one output report after setting its
 * byte 0 (the report id) to 0; the caller's buffer is changed. NULL: 0.
 */
SORVIK_API int32_t DLLSendBuffer(int32_t handle, uint8_t* buffer);

/* ------------------------------------------------------------------------------------------ */
/* Library                                                                                     */
/* ------------------------------------------------------------------------------------------ */

/**
 * Writes the library's version: SORVIK_VERSION_MAJOR, SORVIK_VERSION_MINOR and
 * SORVIK_VERSION_RELEASE of the header it was built with, and its build number (0 unless the build
 * set one). NULL pointers are skipped.
 */
SORVIK_API void DLLGetVersion(uint16_t* major, uint16_t* minor, uint16_t* release, uint16_t* build);

/**
 * Switches the service working mode on when `code` equals SORVIK_SERVICE_MODE_CODE and off for any
 * other code (library-wide). Only in service mode are the service notifications (0x2000..0x2050)
 * posted and service items queued.
 */
SORVIK_API void DLLSetWorkingMode(int32_t code);

/* ------------------------------------------------------------------------------------------ */
/* Service data (service mode)                                                                 */
/* ------------------------------------------------------------------------------------------ */

/** Returns the number of items in the service queue; 0 when not connected or unknown handle. */
SORVIK_API int32_t DLLGetDataInServiceFifoCount(int32_t handle);

/** Takes the oldest service item into `*item`. Returns 1, or 0 and writes nothing when the queue
 *  is empty, not connected, for an unknown handle or a NULL pointer. */
SORVIK_API int32_t DLLGetDataFromServiceFifo(int32_t handle, tKivServiceItem* item);

/** Copies the service state into `*state`. Returns 1, or 0 and writes nothing when not
 *  connected, for an unknown handle or a NULL pointer. */
SORVIK_API int32_t DLLGetActServiceState(int32_t handle, tKivServiceState* state);

/* ------------------------------------------------------------------------------------------ */
/* Simulated meters                                                                            */
/*                                                                                             */
/* The library always has a simulated bus beside the USB bus. A meter plugged into it is found, */
/* settles, connects, sends reports and obeys commands exactly like a real one, in every driver */
/* object of the process. For demonstrations and tests.                                         */
/* ------------------------------------------------------------------------------------------ */

/**
 * Plugs a simulated meter (vendor 0x04D8, product 0xFE66) into the simulated bus: USB serial number
 * `serialNumber` (NULL: empty), tag `tagUtf8` (its indexed string 4; NULL: empty, so the serial
 * number is shown as tag), versions `hwVersion`, `mainVersion`, `subVersion` (its indexed string 5).
 * Its clock starts at the computer's local time, range automatic, scale factor 1.
 * Every driver object then runs a device-change pass. Returns the meter's id (> 0), or 0 when it
 * could not be made.
 */
SORVIK_API int32_t SorvikSimPlug(const char* serialNumber, const char* tagUtf8, uint8_t hwVersion, uint8_t mainVersion,
                                 uint8_t subVersion);

/** Unplugs the simulated meter (stops its stream; a driver object connected to it loses it at its
 *  next device-change pass, which this triggers). Returns 1 if it was plugged, else 0. */
SORVIK_API int32_t SorvikSimUnplug(int32_t simId);

/** Sets (`on` != 0) or clears the meter's "still installing" state (configuration flag 0x400):
 *  while set, a driver object keeps it settling. Returns 1, or 0 for an unknown id. */
SORVIK_API int32_t SorvikSimSetInstalling(int32_t simId, int32_t on);

/**
 * Hands one input report (`length` bytes: the bytes after the report id, normally 64) to the read
 * thread of the driver object that has this meter checked out (connected), as the meter would
 * send it. Returns 1 when it was queued for delivery, 0 when no driver object has the meter
 * connected, the id is unknown, `data` is NULL or `length` is not 1..64.
 * Reports are delivered in order; InjectReport waits while the read thread's input buffer is full.
 */
SORVIK_API int32_t SorvikSimInjectReport(int32_t simId, const uint8_t* data, int32_t length);

/**
 * Takes the oldest output report that a driver object wrote to this meter into `report65`
 * (65 bytes, byte 0 the report id). Returns 1 if there was one, else 0 (also for an unknown id or
 * NULL). The meter keeps the newest 1000 output reports.
 */
SORVIK_API int32_t SorvikSimTakeOutputReport(int32_t simId, uint8_t* report65);

/** Makes every write to this meter fail (`on` != 0) or succeed again. Returns 1, or 0 for an
 *  unknown id. */
SORVIK_API int32_t SorvikSimSetWriteFails(int32_t simId, int32_t on);

/**
 * Makes the meter live: it sends pulse-data reports (up to 8 pulses each) at `pulseRateHz`
 * (0 < rate <= 10,000,000), energies drawn from a normal distribution around `meanEnergyMicroJ` with
 * `relStdDevPercent` relative deviation (times its scale factor), time stamps from its own clock,
 * status reports about twice a second and pulse-counter reports. It is paced by the monotonic
 * clock without drift; at high rates several reports are sent per wake-up. Pulses are generated
 * only while a driver object has the meter connected. It obeys the range (0..4, 8 automatic), tag,
 * scale-factor and clock commands and reports its new state at once. Restarting an active stream
 * replaces its parameters. Returns 1, or 0 for an unknown id or invalid arguments.
 */
SORVIK_API int32_t SorvikSimStartStream(int32_t simId, double pulseRateHz, double meanEnergyMicroJ,
                                        double relStdDevPercent);

/** Stops the meter's stream (it stays plugged). Returns 1 if it was streaming, else 0. */
SORVIK_API int32_t SorvikSimStopStream(int32_t simId);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SORVIK_H */
