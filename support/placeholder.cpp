// Replaced by the support library as it lands.
