// Replaced by the driver as it lands.
