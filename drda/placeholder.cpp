// Replaced by the DRDA client library as it lands.
