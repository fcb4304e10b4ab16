-- The demo business database: customers, products, orders and order lines of a small trading
-- company. Every row is computed from its number, so the database comes out the same each time.
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
  CustNo      INTEGER PRIMARY KEY,
  Company     VARCHAR(40) NOT NULL,
  Contact     VARCHAR(30),
  City        VARCHAR(24),
  Country     CHAR(2) NOT NULL,
  Phone       VARCHAR(20),
  Email       VARCHAR(60),
  Since       DATE NOT NULL,
  CreditLimit CURRENCY NOT NULL,
  Notes       MEMO
);

CREATE TABLE products (
  ProductNo   INTEGER PRIMARY KEY,
  Code        VARCHAR(12) NOT NULL UNIQUE,
  Name        VARCHAR(40) NOT NULL,
  Category    VARCHAR(20) NOT NULL,
  UnitPrice   CURRENCY NOT NULL,
  InStock     INTEGER NOT NULL,
  Picture     GRAPHIC,
  Description MEMO,
  Jingle      BLOB,
  Datasheet   BLOB
);

CREATE TABLE orders (
  OrderNo   INTEGER PRIMARY KEY,
  CustNo    INTEGER NOT NULL REFERENCES customers(CustNo),
  OrderDate DATE NOT NULL,
  ShipDate  DATE,
  Status    VARCHAR(10) NOT NULL,
  Total     CURRENCY NOT NULL DEFAULT 0
);

CREATE TABLE order_lines (
  OrderNo   INTEGER NOT NULL REFERENCES orders(OrderNo),
  LineNo    INTEGER NOT NULL,
  ProductNo INTEGER NOT NULL REFERENCES products(ProductNo),
  Quantity  INTEGER NOT NULL,
  UnitPrice CURRENCY NOT NULL,
  Discount  FLOAT NOT NULL DEFAULT 0,
  PRIMARY KEY (OrderNo, LineNo)
);

CREATE INDEX orders_by_customer ON orders(CustNo, OrderDate);
CREATE INDEX lines_by_product ON order_lines(ProductNo);

-- Numbers 1..n and a fixed pseudo-random value per number.
CREATE TEMP TABLE seq(n INTEGER PRIMARY KEY);
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 8000)
INSERT INTO seq SELECT n FROM s;
CREATE TEMP VIEW rnd AS SELECT n, (n * 48271 + 11) % 2147483647 AS r1,
  ((n * 48271 + 11) % 2147483647) * 16807 % 2147483647 AS r2 FROM seq;

CREATE TEMP TABLE first_words(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO first_words(w) VALUES ('Northwind'),('Blue Harbor'),('Silverline'),('Amber'),
  ('Granite'),('Oakridge'),('Redfern'),('Lakeside'),('Brightwater'),('Copperfield'),
  ('Pinecrest'),('Westgate'),('Sunvale'),('Ironbridge'),('Meadowbrook'),('Highland'),
  ('Stonehill'),('Riverbend'),('Maple'),('Kestrel'),('Harbor Light'),('Fairmont'),
  ('Crescent'),('Elmwood');
CREATE TEMP TABLE second_words(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO second_words(w) VALUES ('Traders'),('Supplies'),('Foods'),('Outfitters'),
  ('Hardware'),('Books'),('Electronics'),('Garden Centre'),('Office Goods'),('Marine'),
  ('Pharmacy'),('Bakery');
CREATE TEMP TABLE legal(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO legal(w) VALUES ('Ltd'),('Inc'),('GmbH'),('& Co'),('S.A.'),('AB');
CREATE TEMP TABLE people(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO people(w) VALUES ('Anna Berg'),('Luis Ortega'),('Mei Chen'),('Tom Walsh'),
  ('Ingrid Holm'),('Pavel Novak'),('Sara Lind'),('Omar Haddad'),('Julia Roth'),
  ('Kenji Sato'),('Elena Petrova'),('Marc Dubois'),('Nina Kowalska'),('Arjun Rao');
CREATE TEMP TABLE places(i INTEGER PRIMARY KEY, city TEXT, country TEXT, dial TEXT);
INSERT INTO places(city, country, dial) VALUES ('London','GB','+44'),('Manchester','GB','+44'),
  ('Berlin','DE','+49'),('Hamburg','DE','+49'),('Paris','FR','+33'),('Lyon','FR','+33'),
  ('Madrid','ES','+34'),('Stockholm','SE','+46'),('Oslo','NO','+47'),('Warsaw','PL','+48'),
  ('Prague','CZ','+420'),('Vienna','AT','+43'),('Milan','IT','+39'),('Toronto','CA','+1'),
  ('Boston','US','+1'),('Chicago','US','+1'),('Seattle','US','+1'),('Tokyo','JP','+81'),
  ('Sydney','AU','+61'),('Dublin','IE','+353');

INSERT INTO customers
SELECT n,
  (SELECT w FROM first_words WHERE i = 1 + r1 % 24) || ' ' ||
  (SELECT w FROM second_words WHERE i = 1 + (r2 / 7) % 12) || ' ' ||
  (SELECT w FROM legal WHERE i = 1 + n % 6),
  (SELECT w FROM people WHERE i = 1 + (r1 / 13) % 14),
  (SELECT city FROM places WHERE i = 1 + (r2 / 3) % 20),
  (SELECT country FROM places WHERE i = 1 + (r2 / 3) % 20),
  (SELECT dial FROM places WHERE i = 1 + (r2 / 3) % 20) || ' ' ||
    printf('%03d %04d', 100 + r1 % 900, r2 % 10000),
  'orders' || n || '@customer' || (1 + r1 % 97) || '.example',
  date('2015-01-01', '+' || (r1 % 3000) || ' days'),
  (1 + r2 % 40) * 500.00,
  CASE WHEN n % 7 = 0 THEN '{\rtf1\ansi\deff0{\fonttbl{\f0 Sans;}}' ||
                           '{\colortbl;\red200\green30\blue30;}' ||
                           '\pard\b Pays by bank transfer only.\b0\par' || char(13, 10) ||
                           'Send invoices to the {\cf1\i head office}.\par' || char(13, 10) || '}'
       WHEN n % 11 = 0 THEN 'Prefers delivery in the morning.'
       ELSE NULL END
FROM rnd WHERE n <= 300;

CREATE TEMP TABLE categories(i INTEGER PRIMARY KEY, w TEXT, base REAL);
INSERT INTO categories(w, base) VALUES ('Beverages', 2.5),('Stationery', 1.2),('Tools', 14.0),
  ('Garden', 8.0),('Electronics', 45.0),('Books', 12.0),('Cleaning', 3.5),('Kitchen', 9.0);
CREATE TEMP TABLE adjectives(i INTEGER PRIMARY KEY, w TEXT);
INSERT INTO adjectives(w) VALUES ('Classic'),('Compact'),('Deluxe'),('Eco'),('Heavy-duty'),
  ('Mini'),('Premium'),('Smart'),('Travel'),('Value');
CREATE TEMP TABLE nouns(i INTEGER PRIMARY KEY, cat INTEGER, w TEXT);
INSERT INTO nouns(cat, w) VALUES (1,'Coffee Beans'),(1,'Green Tea'),(1,'Orange Juice'),
  (2,'Notebook'),(2,'Ballpoint Pens'),(2,'Stapler'),(3,'Hammer'),(3,'Screwdriver Set'),
  (3,'Cordless Drill'),(4,'Watering Can'),(4,'Pruning Shears'),(4,'Seed Tray'),
  (5,'Headphones'),(5,'USB Charger'),(5,'Desk Lamp'),(6,'Atlas'),(6,'Cookbook'),
  (6,'Field Guide'),(7,'Dish Soap'),(7,'Microfibre Cloths'),(7,'Glass Cleaner'),
  (8,'Chef Knife'),(8,'Cutting Board'),(8,'Saucepan');

INSERT INTO products(ProductNo, Code, Name, Category, UnitPrice, InStock, Description)
SELECT n,
  printf('P-%04d', 1000 + n),
  (SELECT w FROM adjectives WHERE i = 1 + (n - 1) / 24 % 10) || ' ' ||
    (SELECT w FROM nouns WHERE i = 1 + (n - 1) % 24),
  (SELECT c.w FROM categories c JOIN nouns o ON o.cat = c.i WHERE o.i = 1 + (n - 1) % 24),
  round((SELECT c.base FROM categories c JOIN nouns o ON o.cat = c.i
         WHERE o.i = 1 + (n - 1) % 24) * (1 + (r1 % 300) / 100.0), 2),
  r2 % 400,
  'Item ' || printf('P-%04d', 1000 + n) || ': ' ||
    CASE n % 3 WHEN 0 THEN 'sold by the piece.' WHEN 1 THEN 'sold in packs of six.'
                ELSE 'made to order, two weeks.' END
FROM rnd WHERE n <= 120;

INSERT INTO orders(OrderNo, CustNo, OrderDate, ShipDate, Status)
SELECT 10000 + n,
  1 + r1 % 300,
  date('2022-01-01', '+' || (n * 1096 / 2000) || ' days'),
  CASE WHEN r2 % 10 < 8 THEN date('2022-01-01', '+' || (n * 1096 / 2000 + 1 + r2 % 9) || ' days')
       ELSE NULL END,
  CASE WHEN r2 % 10 < 8 THEN 'Shipped' WHEN r2 % 10 = 8 THEN 'Open' ELSE 'Cancelled' END
FROM rnd WHERE n <= 2000;

-- One to five lines per order.
INSERT INTO order_lines(OrderNo, LineNo, ProductNo, Quantity, UnitPrice, Discount)
SELECT o.OrderNo, l.n,
  1 + (o.OrderNo * 31 + l.n * 17) % 120,
  1 + (o.OrderNo * 7 + l.n * 3) % 24,
  p.UnitPrice,
  CASE WHEN (o.OrderNo + l.n) % 9 = 0 THEN 0.05 WHEN (o.OrderNo + l.n) % 13 = 0 THEN 0.1
       ELSE 0 END
FROM orders o
JOIN seq l ON l.n <= 1 + (o.OrderNo * 13) % 5
JOIN products p ON p.ProductNo = 1 + (o.OrderNo * 31 + l.n * 17) % 120;

UPDATE orders SET Total = (
  SELECT round(sum(Quantity * UnitPrice * (1 - Discount)), 2) FROM order_lines l
  WHERE l.OrderNo = orders.OrderNo);

-- The warehouse plan: a floor picture, the things placed on it and the rooms one can zoom into.
-- Their pictures and shapes are stored objects, written by make_demo.py.
CREATE TABLE plans (
  PlanNo INTEGER PRIMARY KEY,
  Name   VARCHAR(30) NOT NULL,
  Plan   BLOB
);

CREATE TABLE plan_items (
  PlanNo INTEGER NOT NULL REFERENCES plans(PlanNo),
  ItemNo INTEGER NOT NULL,
  Name   VARCHAR(30) NOT NULL,
  Item   BLOB,
  PRIMARY KEY (PlanNo, ItemNo)
);

CREATE TABLE rooms (
  RoomNo INTEGER PRIMARY KEY,
  Name   VARCHAR(30) NOT NULL,
  "Left" INTEGER NOT NULL,
  "Top"  INTEGER NOT NULL,
  Plan   BLOB
);
